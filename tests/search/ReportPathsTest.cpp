/*
 * Checks how the rows of a thumbnail cache report get their file paths from a Windows search
 * index. The index is loaded into an id map, a report is built from each cache file, and
 * ResolvePaths then fills the path fields of that report's rows in place and returns counts. The
 * tests compare both the rows and the counts, first with a public pair of index and caches, then
 * with small files written on the spot. The last two tests cover the steps before that: finding an
 * index in a folder and refusing files that are none.
 */
#include "ReportPaths.h"

#include "CacheWriter.h"
#include "FormatWriter.h"
#include "SearchTestSupport.h"
#include "WindowsDbFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace orv::search {
namespace {

namespace fs = std::filesystem;
using test::TWindowsDbFixture;

const fs::path kPair = fs::path(ORV_TESTDATA_DIR) / "search-win10";

// A failed build is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller then gets an empty report and goes on.
report::TFileReport reportOf(const fs::path& cache) {
    std::string why;
    auto r = report::BuildFileReport(cache, cache.filename().string(), {}, why);
    EXPECT_TRUE(r) << why;
    return r ? std::move(*r) : report::TFileReport{};
}

// Loads the index with the temporary folder redirected to the test's own tmp/. That folder must be
// empty again after a refused load as well as after a successful one. A failure gives an empty
// optional and the reason in why.
std::optional<TThumbnailIdMap> load(const test::TSearchFolder& dir, const fs::path& file, std::string& why,
                                    std::string* kind = nullptr) {
    test::TScopedTempDir scoped(dir.Tmp());
    auto map = LoadSearchIndex(file, why, nullptr, kind);
    EXPECT_TRUE(fs::is_empty(dir.Tmp())) << "temporary copies left behind";
    return map;
}

// The public Windows 10 pair: exactly these records resolve, all little-endian.
TEST(ReportPaths, PublicWindows10PairResolvesExactlyTheKnownRecords) {
#ifdef ORV_NO_EDB_READER
    // GTEST_SKIP returns from the test, so nothing below runs in a build that cannot open the
    // .edb.
    GTEST_SKIP() << "this build has no Windows.edb reader";
#endif
    test::TSearchFolder dir;
    std::string why, kind;
    const auto map = load(dir, kPair / "Windows.edb", why, &kind);
    ASSERT_TRUE(map) << why;
    EXPECT_EQ(kind, "Windows.edb");
    const std::string desk = "C:\\Users\\AndrewRathbun\\Desktop\\";
    // Each entry is cache name, record number, hash in hex and path. Comparing whole sets catches
    // a missing match as well as one too many, whatever order the rows come in.
    const std::set<std::tuple<std::string, std::uint64_t, std::string, std::string>> expected = {
        {"thumbcache_256.db", 1, "52ecd9da48a8b874", desk + "Microsoft Edge.lnk"},
        {"thumbcache_256.db", 2, "c6f91999e2920818", desk + "20220205193932_kape.cli"},
        {"thumbcache_256.db", 3, "f10539c586b3abad", desk + "kape.exe"},
        {"thumbcache_256.db", 4, "d3dcb165410d34e6", desk + "Targets\\CompoundTargetGuide.guide"},
        {"thumbcache_256.db", 5, "27764a18e80e9e62", desk + "Targets\\CompoundTargetTemplate.template"},
        {"thumbcache_256.db", 20, "9866638c1f9c3893", desk + "New Text Document.txt"},
        {"thumbcache_48.db", 0, "14689f01a6e63900", desk + "Targets"},
        {"thumbcache_48.db", 1, "4fe112e8f96d1525", desk + "Modules"},
    };
    std::set<std::tuple<std::string, std::uint64_t, std::string, std::string>> got;
    // Summed over all five caches: six records from thumbcache_256.db, two from thumbcache_48.db
    // and none from the other three. The set alone would hide a record that was counted twice.
    std::size_t records = 0;
    for (const char* name :
         {"thumbcache_16.db", "thumbcache_32.db", "thumbcache_48.db", "thumbcache_96.db", "thumbcache_256.db"}) {
        report::TFileReport r = reportOf(kPair / name);
        const TResolveCounts counts = ResolvePaths(r, *map);
        records += counts.records;
        EXPECT_EQ(counts.hashes, counts.records) << name; // no hash twice within one cache here
        for (const auto& row : r.rows) {
            if (row.path.empty()) {
                // An unresolved row must stay blank in all four fields, not only in path.
                EXPECT_TRUE(row.pathUrl.empty() && row.pathName.empty() && row.pathOrder.empty());
                continue;
            }
            got.insert({name, row.record, report::Hex64(row.header->hash), row.path});
            EXPECT_EQ(row.pathOrder, "le");
            // One row stands for the other two fields. Its URL has forward slashes where the path
            // has backslashes, so a URL made by putting "file:" before the path would fail here.
            if (row.header->hash == 0x14689f01a6e63900) {
                EXPECT_EQ(row.pathUrl, "file:C:/Users/AndrewRathbun/Desktop/Targets");
                EXPECT_EQ(row.pathName, "Targets");
            }
        }
    }
    EXPECT_EQ(records, 8u);
    EXPECT_EQ(got, expected);
}

// Byte order, the version 20 key, and the choice among several matches, on Windows.db
// fixtures: what a Windows 7 store (big-endian) or a Vista cache would give.
TEST(ReportPaths, ByteOrderVersion20KeyAndFirstMatch) {
    test::TSearchFolder dir;
    const fs::path db = dir.Work() / "Windows.db";
    {
        TWindowsDbFixture f(db);
        f.StandardProperties();
        f.Item(10, 0x1122334455667788, "C:\\le.jpg");
        f.Item(11, 0x8877665544332211, "C:\\reversed.jpg"); // matches 0x1122... big-endian too
        f.Item(20, 0xa1b2c3d4e5f60718, "C:\\be.jpg");       // stored reversed
        // The higher work id is written first, so 30 cannot win merely by having been inserted
        // before 31.
        f.Item(31, 0x53618da82bed78fb, "C:\\vista-later.lnk");
        f.Item(30, 0x53618da82bed78fb, "C:\\vista.lnk");      // two items, one id: lowest work id
        f.Item(40, 0xd52627b293f9d716, "C:\\vista-hash.lnk"); // the v20 record's hash: no key
        f.Item(50, 0, "C:\\zero");                            // no free record resolves
    }
    std::string why;
    const auto map = load(dir, db, why);
    ASSERT_TRUE(map) << why;

    // Row 0 equals the id of item 10 and, byte-reversed, that of item 11. Row 1 is
    // a1b2c3d4e5f60718 read backwards, so only the reversed comparison finds item 20. Row 2
    // matches nothing, and row 3 repeats the hash of row 0 with another picture.
    test::TFullCache v32;
    v32.records = {{0x1122334455667788, u"1122334455667788", test::MakePng(4, 4)},
                   {0x1807f6e5d4c3b2a1, u"1807f6e5d4c3b2a1", test::MakePng(4, 4)},
                   {0x0fedcba987654321, u"fedcba987654321", test::MakePng(4, 4)},
                   {0x1122334455667788, u"1122334455667788", test::MakePng(5, 5)}};
    test::TFullCache v20;
    v20.version = 20;
    v20.cacheType = 0;
    // Hash and name differ on purpose. The name, read as hex, is the id of items 30 and 31, while
    // the hash is the id of item 40. A lookup by hash would therefore return vista-hash.lnk
    // instead of vista.lnk.
    test::TFullRecord vista{0xd52627b293f9d716, u"53618da82bed78fb", test::MakePng(4, 4)};
    vista.extension = u"lnk";
    v20.records = {vista};

    // One expected row of one cache. The cache is told apart by its address, so the loop below can
    // pick its own cases from the shared table.
    struct Case {
        const test::TFullCache* cache;
        std::size_t row;
        const char* path; // "": none
        const char* order;
    };
    const std::vector<Case> cases = {
        {&v32, 0, "C:\\le.jpg", "le"}, // little-endian beats the reversed item
        {&v32, 1, "C:\\be.jpg", "be"},    {&v32, 2, "", ""},
        {&v32, 3, "C:\\le.jpg", "le"},    {&v32, 4, "", ""}, // the free record
        {&v20, 0, "C:\\vista.lnk", "le"},
    };
    for (const test::TFullCache* cache : {&v32, &v20}) {
        // The number in this file name is the format version, giving thumbcache_32.db and
        // thumbcache_20.db, so the two caches do not overwrite each other.
        const fs::path file = dir.Work() / ("thumbcache_" + std::to_string(cache->version) + ".db");
        test::WriteFile(file, test::BuildFullCache(*cache));
        report::TFileReport r = reportOf(file);
        ASSERT_EQ(r.header->version, cache->version);
        if (cache == &v32) {
            // Four records were listed, so row 4 is the free one. Its hash 0 equals the id of item
            // 50, which makes the "no match" case above a real test and not just a missing id.
            ASSERT_EQ(r.rows.at(4).header->hash, 0u);
        }
        const TResolveCounts counts = ResolvePaths(r, *map);
        std::size_t resolved = 0;
        std::set<std::uint64_t> hashes;
        for (const Case& c : cases) {
            if (c.cache != cache)
                continue;
            // Must stop the test here, since the next line indexes the rows without a check of its
            // own.
            ASSERT_LT(c.row, r.rows.size());
            const report::TReportRow& row = r.rows[c.row];
            SCOPED_TRACE("version " + std::to_string(cache->version) + " row " + std::to_string(c.row));
            EXPECT_EQ(row.path, c.path);
            EXPECT_EQ(row.pathOrder, c.order);
            if (*c.path) {
                // The fixture stores "file:" plus the unchanged path as URL, so here the
                // backslashes stay.
                EXPECT_EQ(row.pathUrl, std::string("file:") + c.path);
                ++resolved;
                hashes.insert(row.header->hash);
            }
        }
        // For version 32, rows 0, 1 and 3 resolve, which makes 3 records but only 2 hashes; for
        // version 20 both are 1. A row that is not in the table but resolved by mistake would also
        // upset the count.
        EXPECT_EQ(counts.records, resolved);
        EXPECT_EQ(counts.hashes, hashes.size()); // the v32 cache holds one hash twice
    }
}

// The files hold a single "x", so the search must decide by name and file type and not by content.
// Letter case is ignored, but similar names such as Windows.edb.bak do not count.
TEST(ReportPaths, FindSearchIndexInFolders) {
    struct Case {
        std::vector<const char*> files;
        std::vector<const char*> folders;
        const char* found; // "": none
    };
    const std::vector<Case> cases = {
        {{"thumbcache_32.db"}, {}, ""},
        {{"Windows.edb", "thumbcache_32.db"}, {}, "Windows.edb"},
        {{"WINDOWS.EDB"}, {}, "WINDOWS.EDB"},
        {{"Windows.edb", "windows.db"}, {}, "windows.db"}, // the newer one wins
        {{"Windows.edb.bak", "Windows-gather.db"}, {}, ""},
        {{"Windows.edb"}, {"Windows.db"}, "Windows.edb"}, // a folder of that name is no index
    };
    for (const Case& c : cases) {
        // A new folder for each case, so files of an earlier case cannot be found by a later one.
        test::TSearchFolder dir;
        for (const char* f : c.files)
            std::ofstream(dir.Work() / f) << "x";
        for (const char* f : c.folders)
            fs::create_directory(dir.Work() / f);
        const auto found = FindSearchIndexIn(dir.Work());
        SCOPED_TRACE(c.found);
        if (*c.found) {
            ASSERT_TRUE(found);
            // The result keeps the spelling found on disk, as WINDOWS.EDB shows.
            EXPECT_EQ(found->filename().string(), c.found);
        } else {
            EXPECT_FALSE(found);
        }
    }
    // A folder that does not exist gives no result and must not throw.
    EXPECT_FALSE(FindSearchIndexIn(kPair / "nirgends"));
}

TEST(ReportPaths, LoadSearchIndexRefusesWhatIsNoIndex) {
    test::TSearchFolder dir;
    const fs::path cache = dir.Work() / "Windows.db";
    // A real thumbnail cache under the name of an index: the name alone must not be enough to load
    // it.
    test::WriteFile(cache, test::ReadFile(kPair / "thumbcache_48.db"));
    for (const fs::path& p : {cache, dir.Work() / "fehlt.db"}) {
        std::string why, kind;
        EXPECT_FALSE(load(dir, p, why, &kind));
        EXPECT_FALSE(why.empty());
        // The kind is filled in only for an index that was really loaded, so a refusal leaves it
        // empty.
        EXPECT_TRUE(kind.empty());
    }
}

} // namespace
} // namespace orv::search
