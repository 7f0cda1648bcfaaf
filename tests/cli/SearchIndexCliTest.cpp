/*
 * Runs the search-index command in this process on the public Windows.edb and checks its CSV, its
 * JSON and its exit codes. Each run gets a temporary folder of its own, which must be empty before
 * run() removes it, so a copy left behind fails a test even when the output is right. The CSV test
 * goes through the shape and order of every row, while the JSON test looks at one known entry and
 * the frame of the array. The last test gives wrong options, missing paths and a file that is no
 * index.
 */
#include "OrvantaCli.h"
#include "TestEnv.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace orv {
namespace {

const std::filesystem::path kEdb = std::filesystem::path(ORV_TESTDATA_DIR) / "search-win10" / "Windows.edb";

struct TRun {
    int rc;
    std::string out, err;
};

TRun run(std::vector<std::string> args) {
    const auto tmp =
        std::filesystem::path(::testing::TempDir()) / ("orv-search-cli-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(tmp);
    std::ostringstream o, e;
    int rc;
    {
        test::TScopedTempDir scoped(tmp);
        rc = cli::Run(args, o, e);
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "temporary copies left behind";
    std::filesystem::remove_all(tmp);
    return {rc, o.str(), e.str()};
}

TEST(SearchIndexCli, CsvRowsSortedByWorkIdWithTheCacheHashAsKey) {
    const auto r = run({"search-index", kEdb.string()});
    ASSERT_EQ(r.rc, cli::ExitOk) << r.err;
    std::istringstream in(r.out);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "cache_id,work_id,path,url,name\r");
    // Starts below zero so that a work id of 0 would pass; the strict comparison in the loop also
    // rules out duplicates.
    long long lastWork = -1;
    std::size_t rows = 0;
    bool targets = false;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r') << "CRLF line ends";
        const auto comma = line.find(',');
        // The cache id has 16 hex digits, so the work id starts at position 17, and stoll stops at
        // the comma after it.
        ASSERT_EQ(comma, 16u);
        const long long work = std::stoll(line.substr(17));
        EXPECT_GT(work, lastWork);
        lastWork = work;
        ++rows;
        if (line == "14689f01a6e63900,324,C:\\Users\\AndrewRathbun\\Desktop\\Targets,"
                    "file:C:/Users/AndrewRathbun/Desktop/Targets,Targets\r")
            targets = true;
    }
    EXPECT_EQ(rows, 911u);
    EXPECT_TRUE(targets);
}

TEST(SearchIndexCli, JsonCarriesTheSameRows) {
    const auto r = run({"search-index", kEdb.string(), "--format", "json"});
    ASSERT_EQ(r.rc, cli::ExitOk) << r.err;
    EXPECT_EQ(r.out.substr(0, 3), "[\n ");
    EXPECT_NE(r.out.find("{\"cache_id\":\"14689f01a6e63900\",\"work_id\":324,\"path\":"
                         "\"C:\\\\Users\\\\AndrewRathbun\\\\Desktop\\\\Targets\",\"url\":"
                         "\"file:C:/Users/AndrewRathbun/Desktop/Targets\",\"name\":\"Targets\"}"),
              std::string::npos);
    // No comma may follow the last object, and the text ends with a newline.
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "}\n]\n");
}

TEST(SearchIndexCli, WrongUseAndUnreadableFiles) {
    EXPECT_EQ(run({"search-index"}).rc, cli::ExitUsage);
    EXPECT_EQ(run({"search-index", kEdb.string(), "--format", "html"}).rc, cli::ExitUsage);
    // --safe-csv is refused together with JSON instead of being ignored.
    EXPECT_EQ(run({"search-index", kEdb.string(), "--format", "json", "--safe-csv"}).rc, cli::ExitUsage);
    const auto missing = run({"search-index", "/nirgends/Windows.db"});
    EXPECT_EQ(missing.rc, cli::ExitFailure);
    EXPECT_NE(missing.err.find("Datei nicht gefunden"), std::string::npos) << missing.err;
    // A name from the evidence never reaches the terminal as a control sequence.
    const auto escape = run({"search-index", "/nirgends/\x1b]0;x\x07Windows.db"});
    EXPECT_EQ(escape.rc, cli::ExitFailure);
    EXPECT_EQ(escape.err.find('\x1b'), std::string::npos) << escape.err;
    const auto p = std::filesystem::path(::testing::TempDir()) / "orv-no-index.db";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the run reads it. It begins like a SQLite file and ends there.
    std::ofstream(p) << "SQLite format 3";
    const auto bad = run({"search-index", p.string()});
    EXPECT_EQ(bad.rc, cli::ExitFailure);
    EXPECT_NE(bad.err.find("kein Windows-Suchindex"), std::string::npos) << bad.err;
    std::filesystem::remove(p);
}

} // namespace
} // namespace orv
