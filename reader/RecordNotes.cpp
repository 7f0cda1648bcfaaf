/*
 * Turns the reader's note codes into German text and holds the parts of the note list that are not
 * inline. A record's list is a fixed array with a count, so its operations look at the first
 * FCount codes only and keep the order in which the notes were added. Text asks RecordNoteText for
 * each code; a note on a whole file goes through FileNoteText, which also formats the value stored
 * beside the code.
 */
#include "RecordNotes.h"

#include "ThumbFormat.h"

#include <algorithm>

namespace orv {

const char* RecordNoteText(TRecordNote note) {
    switch (note) {
    case TRecordNote::HeaderChecksumWrong: return "Kopfprüfsumme falsch";
    case TRecordNote::EntrySizeBelowHeader: return "Datensatzgröße kleiner als der Kopf";
    case TRecordNote::EntryPastEnd: return "Datensatz reicht über das Dateiende hinaus";
    case TRecordNote::ContentsExceedEntry: return "Inhalt größer als der Datensatz";
    case TRecordNote::OddIdentifierSize: return "ungerade Kennungslänge";
    case TRecordNote::IdentifierPastEnd: return "Kennung reicht über das Dateiende hinaus";
    case TRecordNote::IdentifierNotUtf16: return "Kennung ist kein gültiges UTF-16";
    case TRecordNote::IdentifierCut: return "Kennung gekürzt";
    case TRecordNote::IdentifierUnreadable: return "Kennung nicht lesbar";
    case TRecordNote::DataPastEnd: return "Daten reichen über das Dateiende hinaus";
    case TRecordNote::DataUnreadable: return "Daten nicht lesbar";
    case TRecordNote::DataChecksumWrong: return "Datenprüfsumme falsch";
    case TRecordNote::HeaderCutOff: return "Datensatzkopf vom Dateiende abgeschnitten";
    case TRecordNote::ClustersMayHoldOtherData:
        return "gelöschte Datei: ihre Cluster können inzwischen andere Daten enthalten";
    case TRecordNote::CarvedCut:
        return "abgeschnitten: reicht über zusammenhängende freie Cluster hinaus, der Rest wird nicht zusammengesetzt";
    case TRecordNote::CarvedLayout20: return "Datensatzaufbau von Version 20";
    case TRecordNote::CarvedLayout21: return "Datensatzaufbau von Version 21";
    case TRecordNote::CarvedLayout30: return "Datensatzaufbau der Versionen 30 bis 32";
    }
    // Reached only with a value outside the enumeration; callers get an empty text, not a null
    // pointer.
    return "";
}

// std::remove closes the gap and keeps the order: with three notes, dropping the second moves the
// third into its place and FCount becomes 2. The stale code left behind lies past end(). A note
// that is absent changes nothing.
void TRecordNotes::Remove(TRecordNote note) {
    auto* last = std::remove(FCodes.data(), FCodes.data() + FCount, note);
    FCount = static_cast<std::uint8_t>(last - FCodes.data());
}

bool TRecordNotes::OnlyChecksums() const {
    return std::all_of(begin(), end(), [](TRecordNote n) {
        return n == TRecordNote::HeaderChecksumWrong || n == TRecordNote::DataChecksumWrong;
    });
}

std::string TRecordNotes::Text() const {
    std::string s;
    for (const TRecordNote n : *this) {
        if (!s.empty())
            s += "; ";
        s += RecordNoteText(n);
    }
    return s;
}

namespace {
// A do loop, so that 0 still gives a digit: 0x0. Digits come out lowest first and go in at the
// front: 24 gives 8, then 1, hence 0x18.
std::string hexOffset(std::uint64_t v) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}
} // namespace

std::string FileNoteText(const TFileNote& note) {
    switch (note.code) {
    case TFileNoteCode::NotACache: return "keine Miniaturansichten-Datenbank";
    case TFileNoteCode::UnknownVersion: return "Version " + std::to_string(note.value) + " unbekannt";
    case TFileNoteCode::UnsupportedVersion:
        return "Version " + std::to_string(note.value) + " (" +
               fmt::VersionWindowsName(static_cast<std::uint32_t>(note.value)) + ") wird nicht unterstützt";
    case TFileNoteCode::ChainEndsWithoutRecord: return "Kette endet bei " + hexOffset(note.value) + " ohne Datensatz";
    }
    return "";
}

} // namespace orv
