// The database list and the opening of a database, without a window: rows, the checks,
// the messages a refused file gets and the status texts of an opened one.
#include "DatabaseList.h"
#include "DatabaseOpening.h"

#include "CacheWriter.h"
#include "Evidence.h"
#include "FileIO.h"
#include "SystemErrorText.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace orv {
// Follows a database from the folder list to its opened state: ThumbDBRows lists a folder,
// CheckThumbDatabase returns a check with an optional refusal, and LoadThumbDatabase takes that
// check over and gives the database, its counts and its status texts. Most cases build their cache
// files in a scratch folder, one reads a stored cache. Refused files go through the load as well,
// so the texts for no database are covered on the same path. The PrintTo overloads let GoogleTest
// print the fields when a comparison fails.
void PrintTo(const TStatusTexts& s, std::ostream* os) {
    *os << '{' << s.Database << " | " << s.DatabaseHint << " | " << s.Count << '}';
}
void PrintTo(const TThumbDBRow& r, std::ostream* os) {
    *os << '{' << r.Number << " | " << r.Name << " | " << r.Description << " | " << r.Size << '}';
}
} // namespace orv

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Describes a cache of n records named pica, picb and so on, each holding a 4 by 4 PNG made with
// its own index. The names stay within the letters a to z up to n = 26.
TCacheLayout pictures(int n, std::uint32_t version = 32) {
    TCacheLayout layout;
    layout.version = version;
    for (int i = 0; i < n; ++i)
        layout.records.push_back({u"pic" + std::u16string(1, char16_t(u'a' + i)), MakePng(4, 4, std::uint8_t(i))});
    return layout;
}

std::string shown(const fs::path& p) { return Utf16ToUtf8(p.u16string()); }

TEST(DatabaseList, RowsOfKnownNonEmptyFilesCarryTheirTableIndex) {
    TScratchDir dir;
    WriteFile(dir / "thumbcache_16.db", {}); // 0 bytes: left out
    WriteFile(dir / "thumbcache_32.db", BuildCache(pictures(2)));
    // These bytes are no cache, yet a row is expected: the list goes by file name and size and
    // leaves the content to the check on opening.
    WriteFile(dir / "thumbcache_256.db", Bytes(1024000, 'x'));
    WriteFile(dir / "thumbcache_idx.db", BuildCache(pictures(1)));  // not in the table
    WriteFile(dir / "thumbcache_exif.db", BuildCache(pictures(1))); // Windows 8 and later: after the ten
    WriteFile(dir / "thumbcache_sr.db", {});
    const std::vector<TThumbDBRow> rows = ThumbDBRows(dir.path());
    // Takes the size from the file just written, so the expected rows do not depend on how long a
    // built cache turns out.
    const auto size = [&](const char* name) {
        return Utf16ToUtf8(FormatByteSize(FileSizeOf(dir / name, false), true));
    };
    // The numbers are places in the table and not a running count: the empty thumbcache_16.db
    // leaves out its row, and the next file still has number 1.
    EXPECT_EQ(rows, (std::vector<TThumbDBRow>{
                        {1, "1", "thumbcache_32.db", "Bildgröße 32 Pixel ", size("thumbcache_32.db")},
                        {4, "4", "thumbcache_256.db", "Bildgröße 256 Pixel ", size("thumbcache_256.db")},
                        {12, "12", "thumbcache_exif.db", "Vorschaubilder aus EXIF-Daten", size("thumbcache_exif.db")},
                    }));
    EXPECT_FALSE(NeedsCacheFolder(dir.path()));
    // An empty path and a missing folder both ask for a folder, and listing the missing one gives
    // no rows instead of an exception.
    EXPECT_TRUE(NeedsCacheFolder({}));
    EXPECT_TRUE(NeedsCacheFolder(dir / "missing"));
    EXPECT_TRUE(ThumbDBRows(dir / "missing").empty());
}

// Bytes of a cache with a header only: 24 bytes, "CMMM", the version, 0 records.
Bytes headerOnly(std::uint32_t version, std::uint32_t value20) {
    TCacheLayout layout;
    layout.version = version;
    layout.value20 = value20;
    return BuildCache(layout);
}

TEST(OpenDatabase, WhatOpensAndWhatIsRefused) {
    TScratchDir dir;
    // The same value20 of 0 is accepted in empty21.db, which has no records. With two records
    // present the file must be refused.
    TCacheLayout recordsAndZero = pictures(2, 21);
    recordsAndZero.value20 = 0;
    // These records have names but no bytes, so they count as records and not as pictures, and the
    // status text says so.
    TCacheLayout noPictures;
    for (int i = 0; i < 3; ++i)
        noPictures.records.push_back({u"nodata" + std::u16string(1, char16_t(u'a' + i)), {}});
    struct Case {
        const char* name;
        Bytes bytes;
        bool opens;
        std::int32_t pictures;
        // Expected to be 0 for pictures.db although it holds three records; the count is filled
        // for a cache that has records but no pictures.
        std::uint64_t records;
        TStatusTexts status; // "@" stands for the file's path
    };
    const Case cases[] = {
        {"pictures.db", BuildCache(pictures(3)), true, 3, 0, {"DB: @", "@", "Bilder: ca. 3"}},
        // as Windows writes a cache it has not filled yet
        {"empty21.db", headerOnly(21, 0), true, 0, 0, {"DB: @", "@", "keine Einträge"}},
        {"records-no-data.db", BuildCache(noPictures), true, 0, 3, {"DB: @", "@", "3 Einträge ohne Bilddaten"}},
        {"records-and-zero.db", BuildCache(recordsAndZero), false, 0, 0, NoDatabaseStatus()},
        {"foreign.db", Bytes(4096, 'x'), false, 0, 0, NoDatabaseStatus()},
        {"short.db", Bytes{'C', 'M', 'M', 'M', 21, 0, 0, 0}, false, 0, 0, NoDatabaseStatus()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        WriteFile(file, c.bytes);
        // Taken before the check, so that reading, loading and closing all lie between the two
        // fingerprints.
        const TEvidenceFingerprint before = TEvidenceFingerprint::Of(file);
        TDatabaseCheck check = CheckThumbDatabase(file, shown(file));
        EXPECT_EQ(!check.Refusal, c.opens);
        if (!c.opens) {
            EXPECT_EQ(check.Refusal, InvalidDatabaseMessage());
        }
        // The check is moved from here, so its refusal has to be read above. A refused check
        // yields a null Db and the status of no database.
        TOpenedDatabase opened = LoadThumbDatabase(std::move(check), shown(file));
        EXPECT_EQ(opened.Db != nullptr, c.opens);
        EXPECT_EQ(opened.Pictures(), c.pictures);
        EXPECT_EQ(opened.Records, c.records);
        TStatusTexts want = c.status;
        // Replaces the first @ of each text, which is enough since the table puts at most one in
        // each: "DB: @" becomes "DB: " and the path. Texts without one stay as they are.
        for (std::string* t : {&want.Database, &want.DatabaseHint, &want.Count})
            if (const auto at = t->find('@'); at != std::string::npos)
                t->replace(at, 1, shown(file));
        EXPECT_EQ(opened.Status, want);
        // Closes the database before the second fingerprint, so a change made on closing would
        // show too.
        opened.Db.reset();
        EXPECT_EQ(TEvidenceFingerprint::Of(file), before) << "the evidence is unchanged";
    }
}

TEST(OpenDatabase, TheRecordsOfAWindowsCacheWithoutPictures) {
    const fs::path file = fs::path(ORV_TESTDATA_DIR) / "search-win10" / "thumbcache_256.db";
    // The second argument is the name to display: the status says "x" although the file is read
    // from its real path.
    TOpenedDatabase opened = LoadThumbDatabase(CheckThumbDatabase(file, "x"), "x");
    ASSERT_TRUE(opened.Db);
    EXPECT_EQ(opened.Pictures(), 0);
    EXPECT_EQ(opened.Status, (TStatusTexts{"DB: x", "x", "31 Einträge ohne Bilddaten"}));
}

TEST(OpenDatabase, UnreadableMissingAndFolderAreNamedUnreadable) {
    TScratchDir dir;
    const fs::path file = dir / "locked.db";
    WriteFile(file, BuildCache(pictures(1)));
    EXPECT_FALSE(NamedFileProblem(file, "f"));
    // The expected reason goes through the same translation of the error code, so the test fixes
    // the structure of the message and not the wording of the system error.
    EXPECT_EQ(
        NamedFileProblem(dir / "gone.db", "g"),
        (TUiMessage{TMessageIcon::Critical, "Miniaturansichten-DB nicht lesbar",
                    "Die Datei kann nicht gelesen werden: " +
                        Utf16ToUtf8(GermanErrorReason(std::make_error_code(std::errc::no_such_file_or_directory))) +
                        "\ng"}));
    // Guards the dereference below. For a folder just the name on its own line is compared, not
    // the reason.
    ASSERT_TRUE(NamedFileProblem(dir.path(), "d"));
    EXPECT_NE(NamedFileProblem(dir.path(), "d")->Text.find("\nd"), std::string::npos);
}

TEST(BrowserFill, TheCountSaysHowManyPicturesAreShown) {
    // Equal numbers give the short text; as soon as they differ, even with 0 shown, both numbers
    // appear.
    EXPECT_EQ(ShownCountText(47506, 47506), "Bilder: ca. 47506");
    EXPECT_EQ(ShownCountText(1200, 47506), "Bilder: 1200 von ca. 47506 angezeigt");
    EXPECT_EQ(ShownCountText(0, 3), "Bilder: 0 von ca. 3 angezeigt");
}

} // namespace
} // namespace orv::test
