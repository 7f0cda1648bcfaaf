/*
 * Pins down the notes attached to records and files: a set of codes that is turned into German
 * text on demand. Record notes are kept in the order they were added, without repeats, and joined
 * with "; ". File notes carry a number that is worked into their text.
 */
#include "RecordNotes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orv {
namespace {

TEST(RecordNotesTest, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    for (std::size_t i = 0; i < kRecordNoteCount; ++i) {
        const std::string t = RecordNoteText(static_cast<TRecordNote>(i));
        EXPECT_FALSE(t.empty()) << i;
        // insert reports false for a text already in the set, so two codes sharing one text fail
        // here.
        EXPECT_TRUE(texts.insert(t).second) << t;
    }
}

TEST(RecordNotesTest, KeepsOrderOnceEachAndJoinsTexts) {
    TRecordNotes n;
    EXPECT_TRUE(n.Empty());
    EXPECT_EQ(n.Text(), "");
    // An empty set counts as holding nothing but checksum notes.
    EXPECT_TRUE(n.OnlyChecksums());
    n.Add(TRecordNote::DataChecksumWrong);
    n.Add(TRecordNote::HeaderChecksumWrong);
    // The repeated code is dropped and keeps its first place, so the size stays 2.
    n.Add(TRecordNote::DataChecksumWrong);
    EXPECT_EQ(n.Size(), 2u);
    EXPECT_EQ(n.Text(), "Datenprüfsumme falsch; Kopfprüfsumme falsch");
    EXPECT_TRUE(n.OnlyChecksums());
    n.Add(TRecordNote::DataUnreadable);
    EXPECT_FALSE(n.OnlyChecksums());
    EXPECT_TRUE(n.Has(TRecordNote::DataUnreadable));
    n.Remove(TRecordNote::HeaderChecksumWrong);
    EXPECT_EQ(n.Text(), "Datenprüfsumme falsch; Daten nicht lesbar");
    // Room for every code at once.
    TRecordNotes all;
    for (std::size_t i = 0; i < kRecordNoteCount; ++i)
        all.Add(static_cast<TRecordNote>(i));
    EXPECT_EQ(all.Size(), kRecordNoteCount);
}

TEST(RecordNotesTest, FileNotesCarryTheirValue) {
    struct Case {
        TFileNote note;
        const char* text;
    };
    const Case cases[] = {
        {{TFileNoteCode::NotACache, 0}, "keine Miniaturansichten-Datenbank"},
        {{TFileNoteCode::UnknownVersion, 99}, "Version 99 unbekannt"},
        {{TFileNoteCode::ChainEndsWithoutRecord, 0x1a2b}, "Kette endet bei 0x1a2b ohne Datensatz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNoteText(c.note), c.text);
    // Just the start of this text is fixed; what follows the bracket is free to change.
    EXPECT_NE(FileNoteText(TFileNote{TFileNoteCode::UnsupportedVersion, 20}).find("Version 20 ("), std::string::npos);
    EXPECT_EQ(FileNoteText(std::optional<TFileNote>{}), "");
}

} // namespace
} // namespace orv
