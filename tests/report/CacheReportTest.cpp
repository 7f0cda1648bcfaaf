// The report rows of a cache: states against the index file, entry numbers as the
// window gives them, remnants, and the exact CSV and JSON text an examiner gets.
#include "CacheReport.h"
#include "CacheWriter.h"
#include "FormatWriter.h"
#include "Sha256.h"
#include "VLThumbsDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

namespace orv::report {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class CacheReportTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    // Filled by writeCase with the start of each record, not of its data; empty until then.
    std::vector<std::size_t> offsets;

    // A v32 "_256" cache: a stale and a current copy of one hash, a record without data,
    // a record the index does not know, the free record, and a remnant in its body.
    fs::path writeCase(bool withIdx) {
        test::TFullCache c;
        c.version = 32;
        c.cacheType = 4;
        // The first two records share a hash but not their data, so only the offset in the index
        // can tell which one is current.
        c.records = {{0x0904aefe9f68e62cull, u"904aefe9f68e62c", test::MakePng(3, 3, 1)},
                     {0x0904aefe9f68e62cull, u"904aefe9f68e62c", test::MakePng(4, 4, 2)},
                     {0x77ull, u"C:\\", {}},
                     {0x5555ull, u"we,ird \"id\"", test::MakeBmp(2, 2)}};
        c.records[0].width = c.records[0].height = 3;
        // No step of the chain leads to this record, so it can come into the report only through
        // the scan.
        c.hidden = {{400, {0xDEADull, u"dead", test::MakeBmp(3, 1)}}};
        // The cache has to be built before the index, because the index slots below need the
        // offsets this call fills in.
        test::WriteFile(dir / "thumbcache_256.db", test::BuildFullCache(c, &offsets));
        if (withIdx) {
            // The first slot points at the second copy, which leaves the first one stale. 0x5555
            // and 0xDEAD get no slot at all.
            std::vector<test::TIdxSlotSpec> slots = {
                {0x0904aefe9f68e62cull, 0x00004004, false, {{4, static_cast<std::uint32_t>(offsets[1])}}},
                {0x77ull, 0, true, {{4, static_cast<std::uint32_t>(offsets[2])}}},
            };
            test::WriteFile(dir / "thumbcache_idx.db", test::BuildIdx(32, 16, slots));
        }
        return dir / "thumbcache_256.db";
    }

    // A failed build marks the test as failed and yields a report without rows, so a test that
    // goes on to index rows relies on a row count asserted first.
    TFileReport build(const fs::path& p, TReportOptions o = {}) {
        std::string why;
        // The given text stays the same whatever p is; the report carries it as the input's name,
        // apart from the path that is read.
        auto r = BuildFileReport(p, "given/thumbcache_256.db", o, why);
        EXPECT_TRUE(r) << why;
        return r ? *r : TFileReport{};
    }
};

TEST_F(CacheReportTest, StatesFollowTheIndexBesideTheCache) {
    const TFileReport r = build(writeCase(true));
    // Four records, the free record and the remnant.
    ASSERT_EQ(r.rows.size(), 6u);
    // Row 2 is current although it has no data, because its slot points at it. Rows 3 and 5 are
    // stale because the index does not know their hashes.
    const TRecordState expected[] = {TRecordState::Stale, TRecordState::Current, TRecordState::Current,
                                     TRecordState::Stale, TRecordState::Free,    TRecordState::Stale};
    // States are compared by name so that a failure prints words instead of enum numbers.
    for (std::size_t i = 0; i < r.rows.size(); ++i)
        EXPECT_EQ(StateName(r.rows[i].state), std::string(StateName(expected[i]))) << i;
    EXPECT_EQ(r.rows[5].origin, TRecordOrigin::Scan);
    // Remnants carry on the numbering of the chain, whose last record is number 4.
    EXPECT_EQ(r.rows[5].record, 5u);

    const TFileReport alone = build(writeCase(false)); // no index file is written
    // The index written by the first writeCase is still in the folder and would be picked up
    // again, so it has to go before the next build.
    fs::remove(dir / "thumbcache_idx.db");
    const TFileReport none = build(dir / "thumbcache_256.db");
    EXPECT_EQ(StateName(none.rows[0].state), std::string("unindexed"));
    // Free is read from the record itself and does not depend on an index.
    EXPECT_EQ(StateName(none.rows[4].state), std::string("free"));
    (void)alone;
}

TEST_F(CacheReportTest, EntriesAreTheWindowsAndDataGetsKindAndSha256) {
    const fs::path p = writeCase(true);
    const TFileReport r = build(p);
    // The same file is opened the window's way, so the numbers below are checked against the real
    // entry count.
    const auto db = TVLThumbsDB::CreateBuffered(p);
    ASSERT_EQ(db->NumThumbs(), 3); // the record without data has no entry
    EXPECT_EQ(r.rows[0].entry, 0);
    EXPECT_EQ(r.rows[1].entry, 1);
    EXPECT_EQ(r.rows[2].entry, std::nullopt);
    // Record 3 is entry 2: records without data are passed over in the entry count but keep their
    // record number.
    EXPECT_EQ(r.rows[3].entry, 2);
    EXPECT_EQ(r.rows[4].entry, std::nullopt); // free
    EXPECT_EQ(r.rows[5].entry, std::nullopt); // found by the scan
    EXPECT_EQ(r.rows[0].kind, "png");
    EXPECT_EQ(r.rows[3].kind, "bmp");
    EXPECT_EQ(r.rows[2].kind, "");
    EXPECT_EQ(r.rows[0].sha256.size(), 64u);
    EXPECT_NE(r.rows[0].sha256, r.rows[1].sha256);
    // A record without data gets an empty text, not the SHA-256 of zero bytes.
    EXPECT_EQ(r.rows[2].sha256, "");
}

TEST_F(CacheReportTest, EntryFileNamesCarryStemRecordHashAndKindOnly) {
    TFileReport r = build(writeCase(true));
    // The hash is padded to 16 hex digits, so 0x5555 becomes 0000000000005555. The identifier,
    // which may hold quotes or commas, is left out.
    EXPECT_EQ(EntryFileName(r, r.rows[0]), "thumbcache_256_0_0904aefe9f68e62c.png");
    EXPECT_EQ(EntryFileName(r, r.rows[3]), "thumbcache_256_3_0000000000005555.bmp");
    r.rows[3].kind.clear(); // no known kind
    EXPECT_EQ(EntryFileName(r, r.rows[3]), "thumbcache_256_3_0000000000005555.bin");
    // Four characters are replaced, one underscore each: the u with dots, the colon, the question
    // mark and the space. The name follows the path, not the given text.
    r.path = fs::path(u"dir/th\u00fcmb:c?che 1.db"); // renamed evidence: only safe characters survive
    EXPECT_EQ(EntryFileName(r, r.rows[0]), "th_mb_c_che_1_0_0904aefe9f68e62c.png");
}

// Many records across read blocks and worker runs, one larger than a block: every hash is
// the data's own, in file order.
TEST_F(CacheReportTest, EveryRecordsHashIsItsDatasOnAllCores) {
    test::TFullCache c;
    // Width repeats every 37 records and the seed every 256, so the pair would repeat only after
    // 9472. No two of the 700 are made from the same arguments, and swapped hashes can show.
    for (std::uint64_t i = 0; i < 700; ++i)
        c.records.push_back(
            {0x1000 + i, u"id", test::MakeBmp(1 + static_cast<int>(i % 37), 3, static_cast<std::uint8_t>(i))});
    c.records[350].data = test::MakeBmp(700, 500); // larger than a read block
    std::vector<std::size_t> offs;
    const Bytes file = test::BuildFullCache(c, &offs);
    test::WriteFile(dir / "thumbcache_96.db", file);
    const TFileReport r = build(dir / "thumbcache_96.db");
    // At least, not exactly, because the built file can hold a free record behind the 700.
    ASSERT_GE(r.rows.size(), 700u);
    for (std::size_t i = 0; i < 700; ++i) {
        const Bytes& d = c.records[i].data;
        ASSERT_EQ(r.rows[i].sha256, DigestHex(Sha256(d))) << "record " << i;
        // Each record here has data, so entry and record numbers run alike.
        ASSERT_EQ(r.rows[i].entry, static_cast<std::int32_t>(i));
    }
}

// The entry numbers are the window's, also where the chain holds something odd: a bad
// name, a wrong checksum, a record cut short.
TEST_F(CacheReportTest, EntryNumbersAreTheWindowsOnDamagedChains) {
    // A case acts at one of two stages: damage changes the description before the file is built,
    // patch changes the finished bytes. A step given as nullptr is an empty function and must not
    // be called.
    struct TCase {
        const char* what;
        std::function<void(test::TFullCache&)> damage;
        std::function<void(Bytes&, const std::vector<std::size_t>&)> patch;
    };
    // The patches count from record starts: o[2] is the record named ccc, whose name length of 6
    // bytes becomes 3. The cut keeps 20 bytes of the last record.
    const std::vector<TCase> cases = {
        {"clean", [](test::TFullCache&) {}, nullptr},
        {"wrong checksums",
         [](test::TFullCache& c) { c.records[1].badHeaderChecksum = c.records[2].badDataChecksum = true; }, nullptr},
        {"unpaired surrogate",
         [](test::TFullCache& c) { c.records[1].identifier = std::u16string(1, char16_t(0xD800)); }, nullptr},
        {"odd name length", nullptr, [](Bytes& b, const std::vector<std::size_t>& o) { b[o[2] + 16] = 3; }},
        {"record size zero", nullptr,
         [](Bytes& b, const std::vector<std::size_t>& o) {
             // Four bytes, the whole size field, are cleared, so no higher byte can keep the size
             // above zero.
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(o[2] + 4), 4, 0);
         }},
        {"cut short", nullptr, [](Bytes& b, const std::vector<std::size_t>& o) { b.resize(o[3] + 20); }},
    };
    for (const TCase& k : cases) {
        test::TFullCache c;
        c.records = {{0x11, u"a", test::MakePng(2, 2)},
                     {0x22, u"bb", test::MakeBmp(3, 2)},
                     {0x33, u"ccc", test::MakePng(3, 3)},
                     {0x44, u"dddd", test::MakeBmp(2, 1)}};
        if (k.damage)
            k.damage(c);
        std::vector<std::size_t> offs;
        Bytes file = test::BuildFullCache(c, &offs);
        if (k.patch)
            k.patch(file, offs);
        const fs::path p = dir / "thumbcache_256.db";
        test::WriteFile(p, file);
        const TFileReport r = build(p);
        const auto db = TVLThumbsDB::CreateBuffered(p);
        // Pairs of data offset and entry number, so a right number on the wrong record also fails.
        std::vector<std::pair<std::uint64_t, std::int32_t>> fromReport, fromWindow;
        for (const TReportRow& row : r.rows)
            if (row.entry)
                fromReport.emplace_back(row.dataOffset, *row.entry);
        // Window entries without a chain row of the same offset and data size are left out, but
        // the others keep their own index i. They are not renumbered, so a gap has to appear in
        // the report as well.
        for (std::int32_t i = 0; i < db->NumThumbs(); ++i) {
            const auto& e = db->ThumbnailImages[static_cast<std::size_t>(i)];
            if (std::any_of(r.rows.begin(), r.rows.end(), [&](const TReportRow& row) {
                    return row.origin == TRecordOrigin::Chain && row.dataOffset == e.fileOffset && row.header &&
                           row.header->dataSize == e.Datasize;
                }))
                fromWindow.emplace_back(e.fileOffset, i);
        }
        EXPECT_EQ(fromReport, fromWindow) << k.what;
        // Two empty lists would be equal, so at least one common entry is required.
        EXPECT_FALSE(fromWindow.empty()) << k.what;
    }
}

TEST_F(CacheReportTest, CsvHasTheColumnsAndQuotesWhatNeedsIt) {
    TReportOptions o;
    o.decodes = [](fmt::ByteSpan d) { return d.size() > 0 && d[0] == 0x89; };
    const TFileReport r = build(writeCase(true), o);
    std::ostringstream out;
    WriteCsvHeader(out);
    WriteCsvRows(out, r);
    const std::string text = out.str();
    std::vector<std::string> lines;
    // Splitting at each CRLF is enough here, as no field of this case contains a line break.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CRLF";
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], kCsvColumns);
    const std::string& first = lines[1];
    // A search that may start only at position 0 tests the beginning of the line.
    EXPECT_EQ(first.rfind("given/thumbcache_256.db,,,,0,0,24,", 0), 0u)
        << "image, volume, user empty for a loose file: " << first;
    EXPECT_NE(first.find(",32,4,0904aefe9f68e62c,904aefe9f68e62c,,3,3,"), std::string::npos) << first;
    EXPECT_NE(first.find(",png,"), std::string::npos);
    EXPECT_NE(first.find("," + r.rows[0].sha256 + ",chain,stale,true,,"), std::string::npos) << first;
    EXPECT_NE(lines[4].find(",\"we,ird \"\"id\"\"\","), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find(",bmp,"), std::string::npos);
    EXPECT_NE(lines[4].find(",false,,"), std::string::npos) << "decodes false for the bmp: " << lines[4];
    EXPECT_NE(lines[6].find(",scan,stale,"), std::string::npos) << lines[6];
}

TEST_F(CacheReportTest, BadUtf16StaysValidUtf8WithANote) {
    test::TFullCache c;
    c.records = {{0x1ull, std::u16string{u'a', static_cast<char16_t>(0xD800), u'b'}, test::MakePng(2, 2)}};
    test::WriteFile(dir / "thumbcache_32.db", test::BuildFullCache(c));
    const TFileReport r = build(dir / "thumbcache_32.db");
    ASSERT_FALSE(r.rows.empty());
    // The lone surrogate becomes U+FFFD, the bytes EF BF BD. The literal is split because b is a
    // hex digit and would otherwise be read as part of the last escape.
    EXPECT_EQ(r.rows[0].identifier, "a\xEF\xBF\xBD"
                                    "b");
    EXPECT_NE(r.rows[0].notes.Text().find("UTF-16"), std::string::npos);
}

TEST_F(CacheReportTest, JsonCarriesFileFactsIndexAndRecords) {
    const fs::path p = writeCase(true);
    TReportOptions o;
    o.fileSha256 = true;
    const TFileReport r = build(p, o);
    EXPECT_EQ(r.fileSha256.size(), 64u);
    std::ostringstream out;
    // Tool name, version and time are passed in, not taken from the clock, so the text is the same
    // on every run.
    WriteJson(out, {r}, {"orvanta-cli", "1.2.3", "2026-12-14T12:00:00Z"});
    const std::string j = out.str();
    // Each part is searched for on its own, so the order of the members is not tested, only their
    // exact spelling.
    for (const char* part :
         {"\"tool\":{\"name\":\"orvanta-cli\",\"version\":\"1.2.3\",\"time_utc\":\"2026-12-14T12:00:00Z\"}",
          "\"cache_type_name\":\"256\"", "\"windows\":\"Windows 10/11\"", "\"slots_used\":2",
          "\"offsets\":{\"256\":", "\"no_image\":true", "\"state\":\"stale\"", "\"origin\":\"scan\"",
          "\"identifier\":\"we,ird \\\"id\\\"\"", "\"entry\":null"})
        EXPECT_NE(j.find(part), std::string::npos) << part;
}

TEST_F(CacheReportTest, FoldersGiveTheirCachesButNotTheIndexFiles) {
    writeCase(true);
    test::WriteFile(dir / "iconcache_16.db", test::BuildFullCache({}));
    test::WriteFile(dir / "iconcache_idx.db", test::BuildIdx(32, 4, {}));
    // An empty file with the right extension but no cache name; it must be left out without an
    // error.
    test::WriteFile(dir / "notes.db", {});
    std::vector<std::string> errors;
    const std::string folder = (dir.path()).string();
    // A missing path beside a good folder must add an error and not stop the folder's caches from
    // being listed.
    const auto inputs = ExpandInputs({folder, folder + "/missing.db"}, errors);
    ASSERT_EQ(inputs.size(), 2u);
    // Caches come in name order, whatever order the directory gives them in.
    EXPECT_EQ(inputs[0].path.filename(), "iconcache_16.db");
    EXPECT_EQ(inputs[1].path.filename(), "thumbcache_256.db");
    EXPECT_EQ(inputs[1].given,
              folder + std::string(1, static_cast<char>(fs::path::preferred_separator)) + "thumbcache_256.db");
    ASSERT_EQ(errors.size(), 1u);
}

TEST(PublicSetReportTest, EveryRecordIsCurrentOrFreeAndChecksumsHold) {
    const fs::path dir = fs::path(ORV_TESTDATA_DIR) / "search-win10";
    // Without the data the test is skipped, not failed, so the suite can run where only the
    // sources are present.
    if (!fs::exists(dir / "thumbcache_idx.db"))
        GTEST_SKIP() << "test data not reachable from here";
    std::vector<std::string> errors;
    for (const auto& in : ExpandInputs({dir.string()}, errors)) {
        std::string why;
        const auto r = BuildFileReport(in.path, in.given, {}, why);
        ASSERT_TRUE(r) << why;
        // An empty note means the index was read without remark; otherwise the states below would
        // rest on nothing.
        EXPECT_EQ(r->idxNote, "");
        for (const auto& row : r->rows) {
            EXPECT_TRUE(row.HeaderCrcOk() && row.DataCrcOk()) << in.given << " " << row.offset;
            // Stale is not accepted: each record that is not free must be the one its index slot
            // points at.
            EXPECT_TRUE(row.state == TRecordState::Current || row.state == TRecordState::Free)
                << in.given << " " << row.offset << " " << StateName(row.state);
        }
    }
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace orv::report
