/*
 * Tests reading of Windows.db search indexes, from the SQLite file to the items and the id map
 * built from them. Each test writes a database with the fixture inside its own block, so that the
 * connection is closed before the file is read, then reads it through TSearchFolder::Read and
 * checks items, counters or the reason for a refusal. Read adds two checks to every call: no
 * temporary copy is left, and a failed read gives a reason. The write-ahead log test is the
 * exception in order: it copies the files while the fixture is still open.
 */
#include "CacheWriter.h"
#include "SearchTestSupport.h"
#include "WindowsDbFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace orv::search {
namespace {

using test::TSearchFolder;
using test::TWindowsDbFixture;

// Gives access by work id, whatever order the reader returns. Should a work id occur twice, the
// later item replaces the earlier one, so the tests check the item count separately. A missing id
// makes at() throw, which fails the test.
std::map<std::int64_t, TIndexItem> byWork(const std::vector<TIndexItem>& items) {
    std::map<std::int64_t, TIndexItem> m;
    for (const auto& it : items)
        m[it.workId] = it;
    return m;
}

TEST(WindowsDb, ReadsIdsByPropertyNameAndNothingFromOtherColumns) {
    TSearchFolder dir;
    const auto file = dir.Work() / "Windows.db";
    {
        TWindowsDbFixture db(file);
        // Ids as in no real database: found by name, not by number.
        db.Property(7001, "4678-System_ThumbnailCacheId", "System.ThumbnailCacheId", 21, 8);
        db.Property(3, "4447-System_ItemPathDisplay", "System.ItemPathDisplay", 31, 0);
        db.Property(4, "33-System_ItemUrl", "System.ItemUrl", 31, 0);
        db.Property(5, "4442-System_ItemName", "System.ItemName", 31, 0);
        // Declared with the same type and size as the thumbnail id, so only the property name
        // tells the two apart.
        db.Property(6, "13-System_Size", "System.Size", 21, 8);
        // Vectors of a public Windows 11 index.
        db.Blob(1, 7001, {0x2F, 0x1C, 0x6D, 0x4D, 0x3E, 0xA2, 0x0E, 0x02});
        db.Text(1, 3, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu");
        db.Text(1, 4, "file:C:/ProgramData/Microsoft/Windows/Start Menu");
        db.Text(1, 5, "Start Menu");
        // Item 2 gets no URL and no name; the missing URL must arrive as an empty string.
        db.Blob(2, 7001, {0xFF, 0xFD, 0xD0, 0x71, 0x92, 0x0A, 0x3D, 0x1C});
        db.Text(2, 3, "C:\\Users");
        // 8-byte blobs in another column: a size, not an id.
        db.Blob(2, 6, TWindowsDbFixture::IdBytes(0x1111111111111111));
        db.Blob(3, 6, TWindowsDbFixture::IdBytes(0x2222222222222222));
        // Item 3 has a path and a size but no thumbnail id, so it must not be listed.
        db.Text(3, 3, "C:\\no-id.txt");
        // A missing path row: the id is still listed.
        db.Blob(4, 7001, TWindowsDbFixture::IdBytes(0x0102030405060708));
    }
    const auto r = dir.Read(file);
    ASSERT_TRUE(r.ok) << r.why;
    // Items 1, 2 and 4: having an id decides, not having a path.
    ASSERT_EQ(r.items.size(), 3u);
    const auto m = byWork(r.items);
    // The blob 2F 1C 6D 4D 3E A2 0E 02 is read with its lowest byte first, giving
    // 020EA23E4D6D1C2F.
    EXPECT_EQ(m.at(1).idLe, 0x020EA23E4D6D1C2Full);
    EXPECT_EQ(m.at(1).path, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu");
    EXPECT_EQ(m.at(1).url, "file:C:/ProgramData/Microsoft/Windows/Start Menu");
    EXPECT_EQ(m.at(1).name, "Start Menu");
    EXPECT_EQ(m.at(2).idLe, 0x1C3D0A9271D0FDFFull);
    EXPECT_EQ(m.at(2).path, "C:\\Users");
    EXPECT_EQ(m.at(2).url, "");
    EXPECT_EQ(m.at(4).path, "");

    const TThumbnailIdMap map(r.items);
    // The size of item 2 must not have slipped into the map as an id.
    EXPECT_TRUE(map.Find(0x1111111111111111).empty());
    ASSERT_EQ(map.Find(0x020EA23E4D6D1C2F).size(), 1u);
    EXPECT_EQ(map.Find(0x020EA23E4D6D1C2F)[0].item->workId, 1);
}

TEST(WindowsDb, TwoIdsForOneItemAndOneIdForTwoItems) {
    TSearchFolder dir;
    const auto file = dir.Work() / "Windows.db";
    {
        TWindowsDbFixture db(file);
        db.StandardProperties();
        // The same file indexed again after it changed: its id changed with it.
        db.Item(10, 0xAAAA000000000001, "C:\\Bilder\\a.jpg");
        db.Item(11, 0xAAAA000000000002, "C:\\Bilder\\a.jpg");
        // Two items carry one id; both are kept, in work id order.
        db.Item(21, 0xBBBB000000000001, "C:\\Bilder\\b2.jpg");
        // Work id 21 is written before 20, so the order checked below does not simply repeat the
        // order of insertion.
        db.Item(20, 0xBBBB000000000001, "C:\\Bilder\\b1.jpg");
    }
    const auto r = dir.Read(file);
    ASSERT_TRUE(r.ok) << r.why;
    const TThumbnailIdMap map(r.items);
    // None of the ids in this test is the byte reversal of another, so each of these two has
    // exactly one match, in whichever byte order it is compared.
    for (const std::uint64_t id : {0xAAAA000000000001ull, 0xAAAA000000000002ull}) {
        const auto found = map.Find(id);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].item->path, "C:\\Bilder\\a.jpg");
    }
    const auto both = map.Find(0xBBBB000000000001);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].item->workId, 20);
    EXPECT_EQ(both[1].item->workId, 21);
    // The map's own list runs in work id order too, from 10 to 21.
    EXPECT_EQ(map.Items().front().workId, 10);
    EXPECT_EQ(map.Items().back().workId, 21);
}

// One good item stands among the bad ones, so the test also shows that a bad row is skipped by
// itself and does not end the read.
TEST(WindowsDb, IdsOfTheWrongShapeAreSkippedAndCounted) {
    TSearchFolder dir;
    const auto file = dir.Work() / "Windows.db";
    {
        TWindowsDbFixture db(file);
        db.StandardProperties();
        db.Item(1, 0x0123456789ABCDEF, "C:\\gut.jpg");
        db.Blob(2, TWindowsDbFixture::kId, {1, 2, 3, 4, 5, 6, 7});
        db.Blob(3, TWindowsDbFixture::kId, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        db.Blob(4, TWindowsDbFixture::kId, {});
        // Eight characters long, but TEXT: the right length is not enough, the value must be a
        // blob.
        db.Text(5, TWindowsDbFixture::kId, "12345678");
        db.Exec("INSERT INTO SystemIndex_1_PropertyStore VALUES (6, 349, 42)");
        // SQLite keeps text that is no number as text even in an INTEGER column, so this row
        // really holds 'sieben' as its work id. Its id blob is well formed, so it counts under
        // badWorkIds and not under badIds.
        db.Exec("INSERT INTO SystemIndex_1_PropertyStore VALUES ('sieben', 349, x'0102030405060708')");
    }
    const auto r = dir.Read(file);
    ASSERT_TRUE(r.ok) << r.why;
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].idLe, 0x0123456789ABCDEFull);
    // Items 2 to 6: seven bytes, nine bytes, no bytes, text and an integer.
    EXPECT_EQ(r.stats.badIds, 5u);
    EXPECT_EQ(r.stats.badWorkIds, 1u);
}

TEST(WindowsDb, TextsInOddEncodingsArriveAsValidUtf8) {
    const std::string umlaut = "C:\\Users\\J\xC3\xBCrgen\\\xE6\x9D\xB1\xE4\xBA\xAC.jpg"; // Jürgen\東京.jpg
    // store writes the path of item 1 in its own way, and fixed is the number of texts the reader
    // should report as repaired.
    struct Case {
        const char* encoding;
        std::function<void(TWindowsDbFixture&)> store;
        std::string expected;
        std::uint64_t fixed;
    };
    // In the two UTF-16 cases the fixture still passes UTF-8 and SQLite converts it to the
    // database's encoding when storing. The path must come back unchanged and must not count as
    // repaired.
    const std::vector<Case> cases = {
        {"UTF-16le", [&](TWindowsDbFixture& db) { db.Text(1, TWindowsDbFixture::kPath, umlaut); }, umlaut, 0},
        {"UTF-16be", [&](TWindowsDbFixture& db) { db.Text(1, TWindowsDbFixture::kPath, umlaut); }, umlaut, 0},
        // Invalid UTF-8 stored as TEXT.
        {"UTF-8",
         [](TWindowsDbFixture& db) {
             // The bytes FF and 80 each become one U+FFFD, but the counter goes up by one, since
             // it counts texts and not characters.
             db.Exec("INSERT INTO SystemIndex_1_PropertyStore VALUES (1, 33, CAST(x'433A5CFF80412E6A7067' AS "
                     "TEXT))");
         },
         "C:\\\xEF\xBF\xBD\xEF\xBF\xBD"
         "A.jpg",
         1},
        // A path kept as UTF-16LE bytes, NUL-terminated, as ESE keeps strings.
        {"UTF-8",
         [](TWindowsDbFixture& db) {
             // 3D D8 00 DE is a surrogate pair and becomes one character of four UTF-8 bytes. The
             // text ends at the NUL, so the x behind it is dropped, and that does not count as a
             // repair.
             db.Blob(1, TWindowsDbFixture::kPath,
                     {'C', 0, ':', 0, '\\', 0, 0xFC, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 'x', 0});
         },
         "C:\\\xC3\xBC\xF0\x9F\x98\x80", 0},
        // An unpaired surrogate in such bytes.
        {"UTF-8",
         [](TWindowsDbFixture& db) {
             // The half pair D800 is followed by an ordinary b. Only the half is replaced; the b
             // must not be swallowed with it.
             db.Blob(1, TWindowsDbFixture::kPath, {'a', 0, 0x00, 0xD8, 'b', 0});
         },
         "a\xEF\xBF\xBD"
         "b",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TSearchFolder dir;
        const auto file = dir.Work() / "Windows.db";
        {
            TWindowsDbFixture db(file, c.encoding);
            db.StandardProperties();
            // Without an id the item would not be listed, and there would be no path to compare.
            db.Blob(1, TWindowsDbFixture::kId, TWindowsDbFixture::IdBytes(7));
            c.store(db);
        }
        const auto r = dir.Read(file);
        ASSERT_TRUE(r.ok) << r.why;
        ASSERT_EQ(r.items.size(), 1u);
        EXPECT_EQ(r.items[0].path, c.expected);
        EXPECT_EQ(r.stats.fixedTexts, c.fixed);
    }
}

// Dates and size by property name: 8-byte blobs (little-endian) or integers; other
// shapes and dates past year 9999 are left unset and counted, FILETIME 0 is "no date".
TEST(WindowsDb, DatesAndSizeOfTheOriginalFile) {
    TSearchFolder dir;
    const auto file = dir.Work() / "Windows.db";
    using F = TWindowsDbFixture;
    {
        F db(file);
        db.StandardProperties();
        db.DateProperties();
        db.Item(1, 0x11, "C:\\a.jpg");
        // Item 1 has every value as an 8-byte blob, the regular form.
        db.Blob(1, F::kModified, F::IdBytes(132593079671234567ull));
        db.Blob(1, F::kCreated, F::IdBytes(116444736000000000ull));
        db.Blob(1, F::kAccessed, F::IdBytes(132593079680000000ull));
        db.Blob(1, F::kSize, F::IdBytes(123456789012ull));
        db.Blob(1, F::kGathered, F::IdBytes(132593079690000000ull));
        db.Item(2, 0x22, "C:\\b.jpg");
        // Columns 15 and 14 are kModified and kSize. Both values are stored as integers instead of
        // blobs, and size 0 is a valid value, unlike date 0.
        db.Exec("INSERT INTO SystemIndex_1_PropertyStore VALUES (2, 15, 132593079671234567), (2, 14, 0)");
        db.Blob(2, F::kCreated, F::IdBytes(0));                      // no date
        db.Text(2, F::kAccessed, "2021-03-04");                      // text: not a FILETIME
        db.Blob(2, F::kGathered, F::IdBytes(0xFFFFFFFFFFFFFFFFull)); // past 9999
        db.Item(3, 0x33, "C:\\c.jpg");
        db.Blob(3, F::kModified, {1, 2, 3, 4});                                // too short
        db.Exec("INSERT INTO SystemIndex_1_PropertyStore VALUES (3, 14, -5)"); // a negative size
    }
    const auto r = dir.Read(file);
    ASSERT_TRUE(r.ok) << r.why;
    // Items are looked up by work id below, so the checks do not depend on the order of the
    // result.
    const auto m = byWork(r.items);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m.at(1).modified, 132593079671234567ull);
    EXPECT_EQ(m.at(1).created, 116444736000000000ull);
    EXPECT_EQ(m.at(1).accessed, 132593079680000000ull);
    EXPECT_EQ(m.at(1).size, 123456789012ull);
    EXPECT_EQ(m.at(1).indexed, 132593079690000000ull);
    EXPECT_EQ(m.at(2).modified, 132593079671234567ull) << "an integer value";
    EXPECT_EQ(m.at(2).size, 0u) << "an empty file has size 0";
    EXPECT_FALSE(m.at(2).created || m.at(2).accessed || m.at(2).indexed);
    // Item 3 has no creation date row at all. That leaves the field unset just like a bad value,
    // but it is not counted.
    EXPECT_FALSE(m.at(3).modified || m.at(3).size || m.at(3).created);
    // The text date and the date past 9999 of item 2, and the short blob and the negative size of
    // item 3. The zero date of item 2 is not among them.
    EXPECT_EQ(r.stats.badValues, 4u);
}

TEST(WindowsDb, OverlongTextsAreCutAtACharacterBoundary) {
    TSearchFolder dir;
    const auto file = dir.Work() / "Windows.db";
    std::string longPath;
    // Goes on until the text is more than 10 bytes over the limit, so it has to be cut.
    while (longPath.size() <= kMaxTextBytes + 10)
        longPath += "\xC3\xBC"; // ü, two bytes
    // The single leading byte moves each two-byte character to an odd offset: after k of them the
    // length is 1 + 2k. A cut between characters therefore leaves an odd length, which is checked
    // below.
    longPath = "x" + longPath;
    {
        TWindowsDbFixture db(file);
        db.StandardProperties();
        // The path has no backslash, so the fixture stores all of it as the name too, and the URL
        // is longer still by "file:". More than one text may be cut, hence "at least one" below.
        db.Item(1, 5, longPath);
    }
    const auto r = dir.Read(file);
    ASSERT_TRUE(r.ok) << r.why;
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_LE(r.items[0].path.size(), kMaxTextBytes);
    // What is kept must be the unchanged start of the path, with no replacement character or mark
    // at the end.
    EXPECT_EQ(r.items[0].path, longPath.substr(0, r.items[0].path.size()));
    EXPECT_EQ(r.items[0].path.size() % 2, 1u) << "cut inside a character";
    EXPECT_GE(r.stats.cutTexts, 1u);
}

TEST(WindowsDb, SeesWhatIsStillInTheWalAndLeavesTheEvidenceAlone) {
    TSearchFolder dir;
    const auto live = dir.Work() / "live";
    const auto evidence = dir.Work() / "evidence";
    std::filesystem::create_directories(live);
    std::filesystem::create_directories(evidence);
    {
        // Opened in WAL mode with automatic checkpoints off, so the test alone decides what moves
        // into the main file.
        TWindowsDbFixture db(live / "Windows.db", "UTF-8", true);
        db.StandardProperties();
        db.Item(1, 0x1000, "C:\\im-hauptteil.jpg");
        // Moves the tables and item 1 into the main file and empties the WAL. Item 2, written
        // next, is then only in the WAL. The copies must be made before the fixture closes,
        // because SQLite merges and deletes the WAL when the last connection closes.
        db.Checkpoint();
        db.Item(2, 0x2000, "C:\\nur-im-wal.jpg");
        // The files as an image of a running system holds them: the WAL not yet merged.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::copy_file(live / (std::string("Windows.db") + suffix),
                                       evidence / (std::string("Windows.db") + suffix));
    }
    // Makes sure the copy really has a WAL with content; otherwise the test would not show that
    // the WAL is read.
    ASSERT_GT(std::filesystem::file_size(evidence / "Windows.db-wal"), 0u);
    // All three files are compared byte by byte. SQLite may write to the -shm even when it only
    // reads, so opening the evidence in place could change it.
    const auto before = test::ReadFile(evidence / "Windows.db");
    const auto walBefore = test::ReadFile(evidence / "Windows.db-wal");
    const auto shmBefore = test::ReadFile(evidence / "Windows.db-shm");

    const auto r = dir.Read(evidence / "Windows.db");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.items.size(), 2u);
    EXPECT_EQ(test::ReadFile(evidence / "Windows.db"), before);
    EXPECT_EQ(test::ReadFile(evidence / "Windows.db-wal"), walBefore);
    EXPECT_EQ(test::ReadFile(evidence / "Windows.db-shm"), shmBefore);

    // Without its -shm the WAL is still read; without the WAL only the main part is there.
    std::filesystem::remove(evidence / "Windows.db-shm");
    // The -shm is only an index over the WAL and can be rebuilt from it, so both items are still
    // found.
    EXPECT_EQ(dir.Read(evidence / "Windows.db").items.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(evidence / "Windows.db-wal"));
    // The rebuilt -shm must not appear beside the evidence.
    EXPECT_FALSE(std::filesystem::exists(evidence / "Windows.db-shm"));
    std::filesystem::remove(evidence / "Windows.db-wal");
    const auto mainOnly = dir.Read(evidence / "Windows.db");
    ASSERT_TRUE(mainOnly.ok) << mainOnly.why;
    ASSERT_EQ(mainOnly.items.size(), 1u);
    // Item 1 was checkpointed before the copy; item 2 went with the WAL.
    EXPECT_EQ(mainOnly.items[0].workId, 1);
}

// Files that are no index or lie about their schema: a German reason, never a crash.
TEST(WindowsDb, HostileFilesGiveAReason) {
    TSearchFolder dir;
    const auto good = dir.Work() / "good.db";
    {
        TWindowsDbFixture db(good);
        db.StandardProperties();
        // Enough items to spread over several pages, so that cuts and damage further on can hit
        // stored data and not just the header.
        for (int i = 1; i <= 300; ++i)
            db.Item(i, 0x5000 + i, "C:\\Daten\\Datei " + std::to_string(i) + " mit einem längeren Namen.txt");
    }
    const auto goodBytes = test::ReadFile(good);
    // Writes the bytes under the given name and returns the path. The stream is a temporary, so
    // the file is closed before the path is handed to the reader.
    const auto write = [&](const std::string& name, const test::Bytes& bytes) {
        const auto p = dir.Work() / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    };
    // Truncated anywhere: either fewer items or a reason.
    for (const std::size_t len : {std::size_t{0}, std::size_t{16}, std::size_t{100}, std::size_t{4096},
                                  goodBytes.size() / 2, goodBytes.size() - 1}) {
        SCOPED_TRACE(len);
        // Whether the read succeeds is left open, as some cuts may still leave a readable part.
        // What counts is that it ends, returns no more than the 300 items written, and gives a
        // reason if it fails.
        const auto r = dir.Read(write("cut.db", test::Bytes(goodBytes.begin(), goodBytes.begin() + len)));
        EXPECT_LE(r.items.size(), 300u);
        std::filesystem::remove(dir.Work() / "cut.db");
    }
    // Random bytes after a valid signature, and a damaged page in the middle.
    std::mt19937 rng(15);
    // The generator has a fixed seed, so noise and damage are the same in each run and a failure
    // can be repeated.
    test::Bytes noise(64 * 1024);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    // The 15 characters and the closing NUL of the literal make up the 16-byte signature at the
    // start of a SQLite file. With it the noise gets past a check of the signature alone.
    std::copy_n("SQLite format 3", 16, noise.begin());
    EXPECT_FALSE(dir.Read(write("noise.db", noise)).ok);
    test::Bytes damaged = goodBytes;
    // Overwrites 600 bytes from the middle on; the header stays whole, so the file still looks
    // like a database.
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 600; ++i)
        damaged[i] = static_cast<std::uint8_t>(rng());
    const auto rd = dir.Read(write("damaged.db", damaged));
    EXPECT_LE(rd.items.size(), 300u);

    // name serves as trace text and as file name, so it has to be unique and valid in a path.
    // reasonPart is a piece of the German message, which ties each refusal to its own cause.
    struct Lie {
        const char* name;
        std::function<void(TWindowsDbFixture&)> build;
        const char* reasonPart;
    };
    const std::vector<Lie> lies = {
        {"the property twice",
         [](TWindowsDbFixture& db) {
             // The second entry has its own Id and UniqueKey, as the table demands, but the same
             // Name. Columns 349 and 900 could then both hold the ids.
             db.StandardProperties();
             db.Property(900, "9999-System_ThumbnailCacheId", "System.ThumbnailCacheId", 21, 8);
         },
         "mehrfach"},
        {"a column id that is text",
         [](TWindowsDbFixture& db) {
             // The columns have the right names, so only the value 'x' in Id gives the lie away.
             db.Exec("DROP TABLE SystemIndex_1_PropertyStore_Metadata");
             db.Exec("CREATE TABLE SystemIndex_1_PropertyStore_Metadata (Id TEXT, Name TEXT)");
             db.Exec("INSERT INTO SystemIndex_1_PropertyStore_Metadata VALUES ('x', 'System.ThumbnailCacheId')");
         },
         "keine Zahl"},
        {"the store replaced by an endless view",
         [](TWindowsDbFixture& db) {
             // The view offers the three expected column names and well-formed rows without end.
             // Reading it would not finish, so it must be refused from the schema, before the
             // first row.
             db.StandardProperties();
             db.Exec("DROP TABLE SystemIndex_1_PropertyStore");
             db.Exec("CREATE VIEW SystemIndex_1_PropertyStore AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                     "SELECT n + 1 FROM c) SELECT n AS WorkId, 349 AS ColumnId, x'0102030405060708' AS Value "
                     "FROM c");
         },
         "keine Tabelle"},
        {"a store without a Value column",
         [](TWindowsDbFixture& db) {
             // Value is called Wert here, while the other two columns are as expected.
             db.StandardProperties();
             db.Exec("DROP TABLE SystemIndex_1_PropertyStore");
             db.Exec("CREATE TABLE SystemIndex_1_PropertyStore (WorkId INTEGER, ColumnId INTEGER, Wert BLOB)");
         },
         "nicht die erwarteten Spalten"},
        {"metadata without a Name column",
         [](TWindowsDbFixture& db) {
             db.Exec("DROP TABLE SystemIndex_1_PropertyStore_Metadata");
             db.Exec("CREATE TABLE SystemIndex_1_PropertyStore_Metadata (Id INTEGER, Titel TEXT)");
         },
         "nicht die erwarteten Spalten"},
        {"no metadata table", [](TWindowsDbFixture& db) { db.Exec("DROP TABLE SystemIndex_1_PropertyStore_Metadata"); },
         "fehlt"},
    };
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.name);
        const auto p = dir.Work() / (std::string(lie.name) + ".db");
        {
            TWindowsDbFixture db(p);
            lie.build(db);
        }
        const auto r = dir.Read(p);
        EXPECT_FALSE(r.ok);
        // The reason must name this very defect; some other refusal of the same file would not do.
        EXPECT_NE(r.why.find(lie.reasonPart), std::string::npos) << r.why;
    }

    // Without the id property the index has nothing to offer: empty, not an error.
    const auto none = dir.Work() / "none.db";
    {
        // The metadata table is intact and names only the path property, and there is even a path
        // stored. This differs from the cases above, where the schema itself is wrong.
        TWindowsDbFixture db(none);
        db.Property(33, "4447-System_ItemPathDisplay", "System.ItemPathDisplay", 31, 0);
        db.Text(1, 33, "C:\\x");
    }
    const auto rn = dir.Read(none);
    EXPECT_TRUE(rn.ok) << rn.why;
    EXPECT_TRUE(rn.items.empty());
}

// In both cases the reader comes back null and why holds the reason.
TEST(SearchIndex, OtherFilesAreNoIndex) {
    TSearchFolder dir;
    std::string why;
    EXPECT_EQ(OpenSearchIndex(dir.Work() / "fehlt.db", why), nullptr);
    EXPECT_EQ(why, "Datei nicht gefunden");
    const auto p = dir.Work() / "text.db";
    // The stream is closed at the end of this statement, so the text is on disk before the file is
    // opened. The .db ending does not help: the content decides.
    std::ofstream(p) << "kein Index";
    EXPECT_EQ(OpenSearchIndex(p, why), nullptr);
    EXPECT_NE(why.find("kein Windows-Suchindex"), std::string::npos);
}

} // namespace
} // namespace orv::search
