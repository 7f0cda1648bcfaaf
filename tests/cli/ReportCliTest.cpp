// orvanta-cli info and report: what an examiner gets on the public Windows 10 set and on
// caches made here, the versions that are skipped, and the exit codes.
#include "CacheWriter.h"
#include "FormatWriter.h"
#include "OrvantaCli.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct TRun {
    int rc;
    std::string out, err;
};

// Runs the command line in this process with fresh streams for each call, so the exit code and
// both outputs can be checked apart.
TRun run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int rc = cli::Run(args, out, err);
    return {rc, out.str(), err.str()};
}

// Counts newline characters, so text after the last one is not counted; the row checks below rest
// on each row ending in a newline.
std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

const fs::path kPublic = fs::path(ORV_TESTDATA_DIR) / "search-win10";

TEST(ReportCliTest, InfoSummarisesACacheWithItsIndexAndHash) {
    const fs::path f = kPublic / "thumbcache_48.db";
    const TRun r = run({"info", f.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    const Bytes bytes = test::ReadFile(f);
    // Each part is searched for on its own, so the order of the lines does not matter. The closing
    // newline keeps a number from matching the start of a longer one: size: 1048576 is not found
    // in size: 10485760.
    for (const std::string& part : std::vector<std::string>{
             "version: 32 (Windows 10/11)\n", "cache_type: 2 (thumbcache_48.db)\n",
             "records: 6 (chain 6, scan 0; current 5, stale 0, unindexed 0, free 1)\n", "header_crc_failures: 0\n",
             "data_crc_failures: 0\n", "(version 32, 126 of 202 slots used)\n", "size: 1048576\n",
             "sha256: " + DigestHex(Sha256(bytes)) + "\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST(ReportCliTest, ReportOfAFolderHasOneRowPerRecordAndTheSkippedOnStderr) {
    test::TScratchDir dir;
    for (const auto& name : {"thumbcache_16.db", "thumbcache_48.db", "thumbcache_idx.db"})
        fs::copy_file(kPublic / name, dir / name);
    // A cache built whole, then changed in one byte of its version field: the run has to skip it
    // for the version 26 it now claims and still end with exit code 0.
    Bytes pre = test::BuildFullCache({});
    pre[4] = 26;
    test::WriteFile(dir / "thumbcache_96.db", pre);
    const TRun r = run({"report", dir.path().string(), "--decode"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(lines(r.out), 1u + 3u + 6u) << r.out; // header, 16 has 3 records, 48 has 6
    EXPECT_NE(r.err.find("thumbcache_96.db: Version 26"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("thumbcache_96.db"), std::string::npos);
    // The seven empty fields at the end are path to note, as the folder has no search index.
    EXPECT_NE(r.out.find(",chain,current,true,,,,,,,\r\n"), std::string::npos) << "decodes filled in";

    const TRun json = run({"report", (dir / "thumbcache_48.db").string(), "--format", "json"});
    ASSERT_EQ(json.rc, 0) << json.err;
    EXPECT_NE(json.out.find("\"name\":\"orvanta-cli\""), std::string::npos);
    EXPECT_NE(json.out.find("\"sha256\":\"" + DigestHex(Sha256(test::ReadFile(dir / "thumbcache_48.db"))) + "\""),
              std::string::npos);
}

TEST(ReportCliTest, BadInputsAndOutputsGiveClearErrors) {
    test::TScratchDir dir;
    const fs::path cache = dir / "thumbcache_32.db";
    test::WriteFile(cache, test::BuildFullCache({}));
    // Kept for the comparison after the loop, since one case names this cache as its own --out.
    const Bytes before = test::ReadFile(cache);
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* err;
    };
    // Exit code 2 stands for a wrong call (no path, unknown format), 1 for a well-formed call that
    // fails on its files.
    const Case cases[] = {
        {{"report"}, 2, "mindestens einen PFAD"},
        {{"report", cache.string(), "--format", "xml"}, 2, "unbekanntes Format"},
        {{"report", cache.string(), "--out", cache.string()}, 1, "würde eine Eingabe überschreiben"},
        {{"report", (dir / "nope.db").string()}, 1, "Datei nicht gefunden"},
        {{"info", (dir / "nope.db").string()}, 1, "Datei nicht gefunden"},
        {{"info"}, 2, "mindestens einen PFAD"},
    };
    for (const auto& c : cases) {
        const TRun r = run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args.back();
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::ReadFile(cache), before);

    const fs::path out = dir / "report.csv";
    const TRun written = run({"report", cache.string(), "--out", out.string()});
    EXPECT_EQ(written.rc, 0) << written.err;
    // With --out the report goes into the file alone and standard output stays empty.
    EXPECT_EQ(written.out, "");
    const Bytes csv = test::ReadFile(out);
    EXPECT_EQ(lines(std::string(csv.begin(), csv.end())), 2u); // header and the free record
}

} // namespace
} // namespace orv

namespace orv {
namespace {

// A cache's file name comes from the evidence folder's listing: on the terminal it must
// not drive the terminal, in the CSV it stays exact.
TEST(ReportCliTest, FileNamesFromAFolderCannotDriveTheTerminal) {
    test::TScratchDir dir;
    // Holds ESC ] 0 ; x BEL, which sets a terminal's title, and ESC [2J, which clears its screen.
    const std::string name = "thumbcache_\x1b]0;x\x07\x1b[2J.db";
    test::TFullCache c;
    c.records = {{0x11, u"a", test::MakeBmp(2, 2)}};
    test::WriteFile(dir / name, test::BuildFullCache(c));
    // 64 bytes of the letter A are no cache; this name is there so that messages about unusable
    // files are covered too.
    test::WriteFile(dir / "thumbcache_bad\x1b[2J.db", Bytes(64, 0x41));

    const TRun info = run({"info", dir.path().string()});
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos) << info.out;
    // Each control byte appears as visible text, ESC as the four characters \x1b and BEL as \x07,
    // while the rest of the name stays.
    EXPECT_NE(info.out.find("\\x1b]0;x\\x07\\x1b[2J.db"), std::string::npos) << info.out;
    const TRun report = run({"report", dir.path().string()});
    EXPECT_EQ(report.err.find('\x1b'), std::string::npos) << report.err;
    EXPECT_NE(report.out.find(name), std::string::npos); // the CSV keeps the exact name
}

} // namespace
} // namespace orv
