// What the walk found odd about a record or a file, as codes. Behaviour is decided on
// the codes; the German text is made from them only where a note is written out.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orv {

enum class TRecordNote : std::uint8_t {
    HeaderChecksumWrong,
    EntrySizeBelowHeader,
    EntryPastEnd,
    ContentsExceedEntry,
    OddIdentifierSize,
    IdentifierPastEnd,
    IdentifierNotUtf16,
    IdentifierCut,
    IdentifierUnreadable,
    DataPastEnd,
    DataUnreadable,
    DataChecksumWrong,
    HeaderCutOff,
    ClustersMayHoldOtherData, // a deleted file's record, read from clusters no longer its own
    CarvedCut,                // carved: runs past its contiguous clusters, rest not pieced together
    CarvedLayout20,           // carved: which layout verified
    CarvedLayout21,
    CarvedLayout30,
};
inline constexpr std::size_t kRecordNoteCount = static_cast<std::size_t>(TRecordNote::CarvedLayout30) + 1;

// The German text of one note.
const char* RecordNoteText(TRecordNote note);

// A record's notes in the order they were found; each at most once.
class TRecordNotes {
public:
    TRecordNotes() = default;
    TRecordNotes(std::initializer_list<TRecordNote> notes) {
        for (const TRecordNote n : notes)
            Add(n);
    }
    void Add(TRecordNote note) {
        if (!Has(note))
            FCodes[FCount++] = note;
    }
    void Remove(TRecordNote note);
    bool Has(TRecordNote note) const {
        for (std::size_t i = 0; i < FCount; ++i)
            if (FCodes[i] == note)
                return true;
        return false;
    }
    bool Empty() const { return FCount == 0; }
    std::size_t Size() const { return FCount; }
    const TRecordNote* begin() const { return FCodes.data(); }
    const TRecordNote* end() const { return FCodes.data() + FCount; }
    // True when every note is a checksum verdict (or there is none).
    bool OnlyChecksums() const;
    // The notes' German texts joined by "; "; empty without notes.
    std::string Text() const;
    bool operator==(const TRecordNotes& o) const { return FCount == o.FCount && std::equal(begin(), end(), o.begin()); }

private:
    std::array<TRecordNote, kRecordNoteCount> FCodes{};
    std::uint8_t FCount = 0;
};

// What the walk says of a file as a whole.
enum class TFileNoteCode : std::uint8_t {
    NotACache,              // no "CMMM" at the start
    UnknownVersion,         // value: the version
    UnsupportedVersion,     // value: the version (a known pre-release one)
    ChainEndsWithoutRecord, // value: the offset where no record was found
};

struct TFileNote {
    TFileNoteCode code;
    std::uint64_t value = 0;
    bool operator==(const TFileNote&) const = default;
};

// The German text of one file note.
std::string FileNoteText(const TFileNote& note);
// Empty without a note.
inline std::string FileNoteText(const std::optional<TFileNote>& note) {
    return note ? FileNoteText(*note) : std::string();
}

} // namespace orv
