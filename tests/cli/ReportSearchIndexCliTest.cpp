// report and extract --manifest with the Windows Search index: the paths of the public
// Windows 10 pair in every output, the index found in an input folder, and indexes that
// cannot be read.
#include "CacheWriter.h"
#include "EseWriter.h"
#include "OrvantaCli.h"
#include "Sha256.h"
#include "TestEnv.h"
#include "WindowsDbFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

namespace orv {
namespace {

namespace fs = std::filesystem;

// Runs the command line in-process against a known set of thumbnail caches and a Windows Search
// index, and checks that the file paths taken from the index appear alike in CSV, JSON, HTML and
// the extract manifest. Each run returns its exit code and both output streams; the CSV is then
// reduced to a set of (cache, hash, path) rows and compared with one expected table. Later tests
// copy the caches to scratch folders and place a dirty, competing, small hand-built or unreadable
// index beside them. Report data goes to stdout or --out, while messages about the index are
// looked for on stderr.
const fs::path kPair = fs::path(ORV_TESTDATA_DIR) / "search-win10";
// Built from kPair, so it has to stay below it: globals in one source file are initialised from
// top to bottom.
const fs::path kEdb = kPair / "Windows.edb";
// The caches passed as inputs by name. thumbcache_idx.db is not among them; copyPair adds it
// separately for the tests that pass a whole folder.
const char* const kCaches[] = {"thumbcache_16.db", "thumbcache_32.db", "thumbcache_48.db", "thumbcache_96.db",
                               "thumbcache_256.db"};
// Ends in a backslash so that names can be appended directly. kResolved is built from it during
// static initialisation, so this definition must come first.
const std::string kDesk = "C:\\Users\\AndrewRathbun\\Desktop\\";

// The 8 records of the pair whose id the index knows: cache, hash, path.
const std::set<std::tuple<std::string, std::string, std::string>> kResolved = {
    {"thumbcache_256.db", "52ecd9da48a8b874", kDesk + "Microsoft Edge.lnk"},
    {"thumbcache_256.db", "c6f91999e2920818", kDesk + "20220205193932_kape.cli"},
    {"thumbcache_256.db", "f10539c586b3abad", kDesk + "kape.exe"},
    {"thumbcache_256.db", "d3dcb165410d34e6", kDesk + "Targets\\CompoundTargetGuide.guide"},
    {"thumbcache_256.db", "27764a18e80e9e62", kDesk + "Targets\\CompoundTargetTemplate.template"},
    {"thumbcache_256.db", "9866638c1f9c3893", kDesk + "New Text Document.txt"},
    {"thumbcache_48.db", "14689f01a6e63900", kDesk + "Targets"},
    {"thumbcache_48.db", "4fe112e8f96d1525", kDesk + "Modules"},
};

// Result of one in-process run. The streams are kept apart because tests parse out as CSV or JSON,
// and a message mixed into it would break the parsing.
struct TRun {
    int rc;
    std::string out, err;
};

// In-process, with temporary copies in a folder of the test's own that must be empty after.
TRun run(std::vector<std::string> args) {
    // The random suffix keeps test processes running at the same time from sharing a folder, where
    // one run's copies would fail the other's emptiness check.
    const fs::path tmp = fs::path(::testing::TempDir()) / ("orv-paths-cli-" + std::to_string(std::random_device()()));
    fs::create_directories(tmp);
    std::ostringstream o, e;
    int rc;
    {
        // Lives only in this inner block, so the redirection object is destroyed before the folder
        // is inspected and removed below.
        test::TScopedTempDir scoped(tmp);
        rc = cli::Run(args, o, e);
    }
    // Has to come before remove_all, which would hide leftovers. EXPECT rather than ASSERT,
    // because gtest's fatal assertions need a function returning void and this one returns the
    // run.
    EXPECT_TRUE(fs::is_empty(tmp)) << "temporary copies left behind";
    fs::remove_all(tmp);
    return {rc, o.str(), e.str()};
}

// Splits one CSV line at commas outside quotes and drops the quote characters and any carriage
// return. For example a,"b,c", gives three fields: a, then b,c and an empty one. It sees a single
// line, so a quoted line break would not be joined, and a doubled quote inside a field vanishes.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::string cur;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            f.push_back(std::exchange(cur, {}));
        else if (c != '\r')
            cur += c;
    }
    // The last field has no comma after it, so it is added here. A line ending in a comma thus
    // still yields its empty last field, which keeps the field count equal to the header's.
    f.push_back(cur);
    return f;
}

// Rows of a CSV with a path: (cache file name, hash, path), by the named columns.
std::set<std::tuple<std::string, std::string, std::string>> pathRows(const std::string& csv, const char* fileColumn) {
    // Columns are found by their header names, so new columns may be added to the output without
    // breaking the tests that use this. The result is a set, which makes the comparison
    // independent of row order.
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    const auto head = fields(line);
    const auto col = [&](const char* name) {
        // A name missing from the header gives head.size(), one past the last valid index; the
        // check on path below reports that case.
        return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    const std::size_t file = col(fileColumn), hash = col("hash"), path = col("path");
    EXPECT_LT(path, head.size());
    std::set<std::tuple<std::string, std::string, std::string>> rows;
    while (std::getline(in, line)) {
        // Rows whose field count differs from the header's are skipped, as are rows without a
        // path. The file column is cut down to its file name so that results from different
        // folders compare equal.
        const auto f = fields(line);
        if (f.size() == head.size() && !f[path].empty())
            rows.insert({fs::path(f[file]).filename().string(), f[hash], f[path]});
    }
    return rows;
}

std::string sha256Of(const fs::path& f) { return DigestHex(Sha256(test::ReadFile(f))); }

// Puts the caches after the options as positional arguments. A caller that needs a further
// positional argument, such as extract's output folder, appends it to the result.
std::vector<std::string> pairArgs(std::vector<std::string> args) {
    for (const char* c : kCaches)
        args.push_back((kPair / c).string());
    return args;
}

TEST(ReportSearchIndexCli, CsvJsonAndHtmlCarryTheEightPathsOfThePublicPair) {
    const std::string summary = "Windows.edb (sauber beendet): 8 Datensätze mit Pfad, 8 verschiedene Hashes";

    // Without --format the report is CSV on stdout, which pathRows reads directly; the German
    // summary is expected on stderr.
    const TRun csv = run(pairArgs({"report", "--search-index", kEdb.string()}));
    ASSERT_EQ(csv.rc, 0) << csv.err;
    EXPECT_EQ(pathRows(csv.out, "file"), kResolved);
    EXPECT_NE(csv.err.find(summary), std::string::npos) << csv.err;

    // Uses the --search-index=value spelling, where the run above passes the value as a separate
    // argument, so both forms are covered.
    const TRun json = run(pairArgs({"report", "--format", "json", "--search-index=" + kEdb.string()}));
    ASSERT_EQ(json.rc, 0) << json.err;
    EXPECT_NE(json.err.find(summary), std::string::npos) << json.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    const QJsonArray indexes = doc["search_index"].toArray();
    // Fatal on purpose: the checks that follow read element 0 and would say nothing useful on an
    // empty array.
    ASSERT_EQ(indexes.size(), 1);
    const QJsonObject ix = indexes[0].toObject();
    EXPECT_EQ(ix["file"].toString().toStdString(), kEdb.string());
    EXPECT_EQ(ix["sha256"].toString().toStdString(), sha256Of(kEdb));
    EXPECT_EQ(ix["kind"].toString(), "Windows.edb");
    EXPECT_FALSE(ix["found_in_folder"].toBool());
    // The index holds 911 items with an id, yet only 8 records in these caches match one. The two
    // counts are independent, and a change to one need not move the other.
    EXPECT_EQ(ix["items"].toInt(), 911);
    EXPECT_EQ(ix["resolved_records"].toInt(), 8);
    EXPECT_EQ(ix["resolved_hashes"].toInt(), 8);
    EXPECT_TRUE(ix["error"].isNull());
    EXPECT_EQ(ix["state"].toString(), "clean_shutdown");
    EXPECT_EQ(ix["condition"].toString().toStdString(), "sauber beendet");
    std::set<std::tuple<std::string, std::string, std::string>> got;
    for (const auto f : doc["files"].toArray()) {
        const std::string name = fs::path(f.toObject()["file"].toString().toStdString()).filename().string();
        for (const auto rv : f.toObject()["records"].toArray()) {
            const QJsonObject rec = rv.toObject();
            // A record without a path must have its companion fields null as well, so that a
            // consumer can test path alone.
            if (rec["path"].isNull()) {
                EXPECT_TRUE(rec["path_url"].isNull() && rec["path_name"].isNull() && rec["path_order"].isNull());
                continue;
            }
            got.insert({name, rec["hash"].toString().toStdString(), rec["path"].toString().toStdString()});
            EXPECT_EQ(rec["path_order"].toString(), "le");
            // One record is enough to show the three forms side by side: the URL with forward
            // slashes, the path with backslashes, and the bare name Targets.
            if (rec["hash"].toString() == "14689f01a6e63900") {
                EXPECT_EQ(rec["path_url"].toString(), "file:C:/Users/AndrewRathbun/Desktop/Targets");
                EXPECT_EQ(rec["path_name"].toString(), "Targets");
            }
        }
    }
    EXPECT_EQ(got, kResolved);

    test::TScratchDir dir;
    const fs::path page = dir / "report.html";
    const TRun html =
        run(pairArgs({"report", "--format", "html", "--out", page.string(), "--search-index", kEdb.string()}));
    ASSERT_EQ(html.rc, 0) << html.err;
    const test::Bytes bytes = test::ReadFile(page);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<tr><th>Pfade aus Windows.edb</th><td>8 Datensätze, 8 verschiedene Hashes</td></tr>"),
              std::string::npos);
    EXPECT_NE(text.find(sha256Of(kEdb)), std::string::npos) << "the index file's hash in the head";
    // Every resolved path once in the rows' data (JSON, backslashes escaped), no other path.
    std::size_t paths = 0;
    // Looks for an opening quote followed by the user folder, with each backslash doubled as JSON
    // requires. The ++at steps past the match just found; without it find would return the same
    // position forever.
    for (std::size_t at = 0; (at = text.find("\"C:\\\\Users\\\\AndrewRathbun\\\\", at)) != std::string::npos; ++at)
        ++paths;
    EXPECT_EQ(paths, 8u);
    // The closing quote matters: it matches the folder Targets itself, not the two files below it
    // whose paths start the same way.
    EXPECT_NE(text.find("\"C:\\\\Users\\\\AndrewRathbun\\\\Desktop\\\\Targets\""), std::string::npos);
}

TEST(ReportSearchIndexCli, ExtractManifestHasThePathOfEachSavedResolvedRecord) {
    test::TScratchDir dir;
    fs::create_directory(dir / "out");
    // Kept beside the output folder rather than in it, so the manifest does not mix with the saved
    // entries.
    const fs::path manifest = dir / "manifest.csv";
    std::vector<std::string> args = pairArgs(
        {"extract", "--all", "--names", "entry", "--manifest", manifest.string(), "--search-index", kEdb.string()});
    // extract takes its output folder as the last positional argument, so it must be added after
    // the caches.
    args.push_back((dir / "out").string());
    const TRun r = run(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("8 Datensätze mit Pfad, 8 verschiedene Hashes"), std::string::npos) << r.err;
    const test::Bytes bytes = test::ReadFile(manifest);
    // Six of the eight are records without data (nothing saved): the two folders remain.
    const std::set<std::tuple<std::string, std::string, std::string>> expected = {
        {"thumbcache_48.db", "14689f01a6e63900", kDesk + "Targets"},
        {"thumbcache_48.db", "4fe112e8f96d1525", kDesk + "Modules"}};
    EXPECT_EQ(pathRows(std::string(bytes.begin(), bytes.end()), "file"), expected);

    // Paths go only into a manifest.
    EXPECT_EQ(
        run({"extract", (kPair / "thumbcache_48.db").string(), (dir / "out").string(), "--search-index", kEdb.string()})
            .rc,
        cli::ExitUsage);
}

// A folder of caches with the index beside them, as copied from a machine.
void copyPair(const fs::path& to, bool withIndex) {
    // Copies the caches and thumbcache_idx.db, and the index only on request. Tests that pass
    // false either write their own index into the folder or check a report without one.
    for (const char* c : kCaches)
        fs::copy_file(kPair / c, to / c);
    fs::copy_file(kPair / "thumbcache_idx.db", to / "thumbcache_idx.db");
    if (withIndex)
        fs::copy_file(kEdb, to / "Windows.edb");
}

// Evidence from a running machine: the dirty index is read, not refused, resolves the same
// rows, and every output names its state.
TEST(ReportSearchIndexCli, ADirtyIndexIsReadAndItsStateNamedEverywhere) {
    test::TScratchDir dir;
    copyPair(dir.path(), false);
    test::Bytes edb = test::ReadFile(kEdb);
    // Changes the state in the copy held in memory, which is then written to the scratch folder,
    // so the shared test data stays as it is. State 2 is the one expected below as dirty_shutdown.
    test::ese::SetState(edb, 2);
    test::WriteFile(dir / "Windows.edb", edb);

    // The search-index command lists the index on its own. It too must exit with 0 here, since a
    // dirty state is something to report and not a failure.
    const TRun listing = run({"search-index", (dir / "Windows.edb").string()});
    ASSERT_EQ(listing.rc, 0) << listing.err;
    EXPECT_NE(listing.err.find("Windows.edb: Zustand: unsauber beendet\n"), std::string::npos) << listing.err;

    // Only the folder is passed, with no --search-index, so this also shows that a dirty index is
    // picked up from an input folder.
    const TRun csv = run({"report", dir.path().string()});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    EXPECT_EQ(pathRows(csv.out, "file"), kResolved);
    EXPECT_NE(csv.err.find("(Windows.edb, unsauber beendet, 911 Einträge mit Kennung)"), std::string::npos) << csv.err;

    const TRun json = run({"report", dir.path().string(), "--format", "json"});
    ASSERT_EQ(json.rc, 0) << json.err;
    const QJsonObject ix =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()["search_index"].toArray()[0].toObject();
    EXPECT_EQ(ix["state"].toString(), "dirty_shutdown");
    EXPECT_EQ(ix["condition"].toString().toStdString(), "unsauber beendet");
    EXPECT_EQ(ix["resolved_records"].toInt(), 8);

    // The page goes to a second scratch folder, so the input folder does not gain a file between
    // runs.
    test::TScratchDir out;
    ASSERT_EQ(run({"report", dir.path().string(), "--format", "html", "--out", (out / "r.html").string()}).rc, 0);
    const test::Bytes page = test::ReadFile(out / "r.html");
    const std::string text(page.begin(), page.end());
    EXPECT_NE(text.find("<td>Windows.edb</td><td>unsauber beendet</td>"), std::string::npos);
    // Each input names the index file its state column came from.
    EXPECT_NE(text.find("Zustand aus " + (dir / "thumbcache_idx.db").string()), std::string::npos);
}

TEST(ReportSearchIndexCli, AnIndexInAFolderIsUsedAndNamed) {
    test::TScratchDir dir;
    copyPair(dir.path(), true);
    const std::string edb = (dir / "Windows.edb").string();
    const TRun csv = run({"report", dir.path().string()});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    EXPECT_NE(csv.err.find("Suchindex im Ordner gefunden und verwendet: " + edb +
                           " (Windows.edb, sauber beendet, 911 Einträge"),
              std::string::npos)
        << csv.err;
    EXPECT_EQ(pathRows(csv.out, "file"), kResolved);
    // The index lies among the inputs, but must not turn up as a row of the cache report.
    EXPECT_EQ(csv.out.find("Windows.edb"), std::string::npos) << "the index is no cache";

    const TRun json = run({"report", dir.path().string(), "--format", "json"});
    ASSERT_EQ(json.rc, 0) << json.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    const QJsonObject ix = doc["search_index"].toArray()[0].toObject();
    EXPECT_EQ(ix["file"].toString().toStdString(), edb);
    // The counterpart to the first test, where the index was named on the command line and this
    // flag is false.
    EXPECT_TRUE(ix["found_in_folder"].toBool());
    EXPECT_EQ(ix["resolved_records"].toInt(), 8);
    // The folder holds seven files: five caches, thumbcache_idx.db and Windows.edb. Only the five
    // caches count as reported files.
    EXPECT_EQ(doc["files"].toArray().size(), 5);

    test::TScratchDir out;
    const TRun html = run({"report", dir.path().string(), "--format", "html", "--out", (out / "r.html").string()});
    ASSERT_EQ(html.rc, 0) << html.err;
    const test::Bytes page = test::ReadFile(out / "r.html");
    EXPECT_NE(std::string(page.begin(), page.end()).find("<td>im Ordner gefunden</td>"), std::string::npos);
    EXPECT_TRUE(test::ReadFile(dir / "Windows.edb") == test::ReadFile(kEdb)) << "the index is evidence too";

    // Nor may the report's output replace it.
    const TRun over = run({"report", dir.path().string(), "--out", edb});
    EXPECT_EQ(over.rc, cli::ExitFailure);
    EXPECT_NE(over.err.find("--out würde eine Eingabe überschreiben"), std::string::npos) << over.err;
    // The exit code alone would not show this: a run could truncate the file first and refuse
    // afterwards.
    EXPECT_TRUE(test::ReadFile(dir / "Windows.edb") == test::ReadFile(kEdb));

    // Without an index the report has no paths and says nothing of one.
    test::TScratchDir bare;
    copyPair(bare.path(), false);
    const TRun none = run({"report", bare.path().string(), "--format", "json"});
    ASSERT_EQ(none.rc, 0) << none.err;
    EXPECT_EQ(none.err.find("Suchindex"), std::string::npos) << none.err;
    // The key stays, with an empty array, so a reader of the JSON need not handle a missing field.
    // The search text has no spaces and so relies on compact JSON.
    EXPECT_NE(none.out.find("\"search_index\":[]"), std::string::npos);
    EXPECT_EQ(none.out.find("\"path_order\":\"le\""), std::string::npos);
}

TEST(ReportSearchIndexCli, TheNamedIndexWinsOverTheFolders) {
    test::TScratchDir dir;
    copyPair(dir.path(), false);
    {
        // The folder's own index says something else of the same id.
        test::TWindowsDbFixture db(dir / "Windows.db");
        db.StandardProperties();
        // The id is the same value as the hash 14689f01a6e63900 of a record in thumbcache_48.db,
        // which the named index resolves to the Targets folder. The two indexes thus give
        // different answers for one record. The enclosing block ends the fixture before the file
        // is read.
        db.Item(1, 0x14689f01a6e63900, "C:\\aus dem Ordner");
    }
    const TRun folder = run({"report", dir.path().string()});
    ASSERT_EQ(folder.rc, 0) << folder.err;
    // Exactly one row proves that the folder's index is in use when none is named, without which
    // the next run would show nothing about precedence.
    EXPECT_EQ(pathRows(folder.out, "file"), (std::set<std::tuple<std::string, std::string, std::string>>{
                                                {"thumbcache_48.db", "14689f01a6e63900", "C:\\aus dem Ordner"}}));

    const TRun named = run({"report", dir.path().string(), "--search-index", kEdb.string()});
    ASSERT_EQ(named.rc, 0) << named.err;
    // Equality with the whole table rules out merging: the path from the folder's index may
    // neither replace the Targets row nor appear next to it.
    EXPECT_EQ(pathRows(named.out, "file"), kResolved);
    EXPECT_EQ(named.err.find("im Ordner gefunden"), std::string::npos) << named.err;
}

// The original file's dates and size from a Windows.db, after path in every output;
// empty (null) where the index has none and for records it does not know.
TEST(ReportSearchIndexCli, DatesAndSizeFromTheIndexFollowThePath) {
    test::TScratchDir dir;
    const fs::path cache = dir / "thumbcache_48.db";
    fs::copy_file(kPair / "thumbcache_48.db", cache);
    const fs::path index = dir / "Windows.db";
    {
        test::TWindowsDbFixture db(index);
        db.StandardProperties();
        db.DateProperties();
        db.Item(1, 0x14689f01a6e63900, "C:\\Targets");
        // Times are counts of 100-nanosecond ticks since 1601 in UTC. Here 132593079671234567
        // minus 116444736000000000, the tick count of 1970-01-01, leaves 1614834367.1234567
        // seconds, which is 2021-03-04 05:06:07.1234567.
        db.Blob(1, test::TWindowsDbFixture::kModified, test::TWindowsDbFixture::IdBytes(132593079671234567ull));
        db.Blob(1, test::TWindowsDbFixture::kCreated, test::TWindowsDbFixture::IdBytes(116444736000000000ull));
        db.Blob(1, test::TWindowsDbFixture::kAccessed, test::TWindowsDbFixture::IdBytes(0)); // Windows' "no date"
        db.Blob(1, test::TWindowsDbFixture::kSize, test::TWindowsDbFixture::IdBytes(4096));
        db.Blob(1, test::TWindowsDbFixture::kGathered, test::TWindowsDbFixture::IdBytes(132593079680000000ull));
        // A known path with no further properties, to tell an item without dates apart from a
        // record the index does not know.
        db.Item(2, 0x4fe112e8f96d1525, "C:\\Modules"); // no dates, no size
    }
    // All seven decimals are expected, even when zero, so that no tick is lost and the text has a
    // constant width.
    const std::string mod = "2021-03-04T05:06:07.1234567Z", made = "1970-01-01T00:00:00.0000000Z",
                      seen = "2021-03-04T05:06:08.0000000Z";

    const TRun csv = run({"report", cache.string(), "--search-index", index.string()});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    {
        std::istringstream in(csv.out);
        std::string line;
        std::getline(in, line);
        const auto head = fields(line);
        const auto at = std::find(head.begin(), head.end(), "path") - head.begin();
        // Guards the slice of seven header names from at to at + 6. It also fails when path is
        // missing, since at is then the header's size.
        ASSERT_LT(static_cast<std::size_t>(at) + 6, head.size());
        EXPECT_EQ(std::vector<std::string>(head.begin() + at, head.begin() + at + 7),
                  (std::vector<std::string>{"path", "path_modified", "path_created", "path_accessed", "path_size",
                                            "path_indexed", "note"}));
        std::set<std::vector<std::string>> got;
        while (std::getline(in, line)) {
            const auto f = fields(line);
            ASSERT_EQ(f.size(), head.size()) << line;
            // Takes six columns from path to path_indexed and leaves out note, which may differ
            // from record to record.
            got.insert(std::vector<std::string>(f.begin() + at, f.begin() + at + 6));
        }
        // The set folds equal rows together: however many records the index does not know, they
        // become the single all-empty entry. The zero access time must come out empty, not as a
        // date in 1601.
        EXPECT_EQ(got, (std::set<std::vector<std::string>>{{"C:\\Targets", mod, made, "", "4096", seen},
                                                           {"C:\\Modules", "", "", "", "", ""},
                                                           {"", "", "", "", "", ""}}));
    }

    const TRun json = run({"report", cache.string(), "--format", "json", "--search-index", index.string()});
    ASSERT_EQ(json.rc, 0) << json.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    // Counts the Targets record, because the loop would otherwise pass without comparing a single
    // value if that record were absent.
    int checked = 0;
    for (const auto rv : doc["files"].toArray()[0].toObject()["records"].toArray()) {
        const QJsonObject rec = rv.toObject();
        // Checked apart from the values, because reading a missing key from a QJsonObject gives an
        // undefined value; this pins that the key is written even when it is null.
        for (const char* key : {"path_modified", "path_created", "path_accessed", "path_size", "path_indexed"})
            ASSERT_TRUE(rec.contains(key)) << key;
        if (rec["path"].toString() == "C:\\Targets") {
            EXPECT_EQ(rec["path_modified"].toString().toStdString(), mod);
            EXPECT_EQ(rec["path_created"].toString().toStdString(), made);
            EXPECT_TRUE(rec["path_accessed"].isNull());
            EXPECT_EQ(rec["path_size"].toInteger(), 4096);
            EXPECT_EQ(rec["path_indexed"].toString().toStdString(), seen);
            ++checked;
        } else {
            // Applies both to the Modules record, which has a path but no properties, and to
            // records without a path.
            for (const char* key : {"path_modified", "path_created", "path_accessed", "path_size", "path_indexed"})
                EXPECT_TRUE(rec[key].isNull()) << key;
        }
    }
    EXPECT_EQ(checked, 1);

    const fs::path page = dir / "r.html";
    const TRun html =
        run({"report", cache.string(), "--format", "html", "--out", page.string(), "--search-index", index.string()});
    ASSERT_EQ(html.rc, 0) << html.err;
    const test::Bytes bytes = test::ReadFile(page);
    const std::string text(bytes.begin(), bytes.end());
    for (const char* col : {"path_modified", "path_created", "path_accessed", "path_size", "path_indexed"})
        EXPECT_NE(text.find(std::string("\"") + col + "\""), std::string::npos) << col << " in the columns";
    // Pins order and types in one string: times in quotes, the missing access time as null, and
    // 4096 without quotes.
    EXPECT_NE(text.find("\"C:\\\\Targets\",\"" + mod + "\",\"" + made + "\",null,4096,\"" + seen + "\","),
              std::string::npos)
        << "the row's data: times as text, the size as a number";

    fs::create_directory(dir / "out");
    const fs::path manifest = dir / "m.csv";
    const TRun ex = run({"extract", "--all", "--names", "entry", "--manifest", manifest.string(), "--search-index",
                         index.string(), cache.string(), (dir / "out").string()});
    ASSERT_EQ(ex.rc, 0) << ex.err;
    const test::Bytes m = test::ReadFile(manifest);
    const std::string mtext(m.begin(), m.end());
    // The two adjacent commas after the creation time are the empty access time. In the manifest
    // the index time is the last column, so the line ends right after it.
    EXPECT_NE(mtext.find(",C:\\Targets," + mod + "," + made + ",,4096," + seen + "\r\n"), std::string::npos) << mtext;
    // Five commas after the path stand for five empty columns; the row keeps its full width even
    // when the index has nothing to add.
    EXPECT_NE(mtext.find(",C:\\Modules,,,,,\r\n"), std::string::npos) << mtext;
}

TEST(ReportSearchIndexCli, AnIndexThatCannotBeReadIsAnError) {
    test::TScratchDir dir;
    const fs::path cache = dir / "thumbcache_48.db";
    fs::copy_file(kPair / "thumbcache_48.db", cache);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(15);
    test::Bytes noise(64 * 1024);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    test::WriteFile(dir / "noise.db", noise);
    const test::Bytes edb = test::ReadFile(kEdb);
    // Keeps the first 40000 bytes. The expected message contains Windows.edb although the file is
    // called cut.edb, so the text must come from the recognised kind of index and not from the
    // path.
    test::WriteFile(dir / "cut.edb", test::Bytes(edb.begin(), edb.begin() + 40000));
    {
        // SQLite, but no search index: the schema lies.
        test::TWindowsDbFixture db(dir / "lying.db");
        db.StandardProperties();
        db.Exec("DROP TABLE SystemIndex_1_PropertyStore");
        // The table has the expected name but only a WorkId column, so opening the database
        // succeeds and the failure comes from its contents.
        db.Exec("CREATE TABLE SystemIndex_1_PropertyStore (WorkId TEXT)");
    }
    // Taken before any run, so that the comparison at the end covers all of them, including the
    // case that passes the cache itself as the index.
    const test::Bytes before = test::ReadFile(cache);
    // One unreadable index: the file, the report format to ask for, and a piece of text that the
    // error message must contain.
    struct Case {
        fs::path index;
        const char* format;
        const char* why;
    };
    std::vector<Case> cases = {
        {dir / "fehlt.edb", "csv", "Datei nicht gefunden"},
        {dir / "noise.db", "json", "kein Windows-Suchindex"},
        {dir / "cut.edb", "csv", "Windows.edb"},
        {dir / "lying.db", "html", "Windows.db"},
        {cache, "csv", "kein Windows-Suchindex"},
    };
#ifndef _WIN32
    // A device that never ends (a link in a mounted image can lead there): no hang.
    cases.push_back({"/dev/zero", "csv", ""});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index.string());
        const fs::path page = dir / "r.html";
        // The page path is the same for all cases, so a leftover from an earlier one would spoil
        // the existence check. Removing a file that is not there is no error.
        fs::remove(page);
        std::vector<std::string> args = {"report", cache.string(),   "--format",
                                         c.format, "--search-index", c.index.string()};
        // The HTML case writes to a file, so an empty stdout proves little there; the check that
        // the page does not exist covers it.
        if (std::string(c.format) == "html")
            args.insert(args.end(), {"--out", page.string()});
        const TRun r = run(args);
        EXPECT_EQ(r.rc, cli::ExitFailure);
        EXPECT_TRUE(r.out.empty()) << "no report without the paths asked for";
        EXPECT_FALSE(fs::exists(page));
        // The message must repeat the option with the path as given, so the user can see which
        // argument failed.
        EXPECT_NE(r.err.find("--search-index " + c.index.string() + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("kein Bericht"), std::string::npos) << r.err;
    }

    // Found in a folder: the report comes, without paths, and the run says why and fails.
    fs::copy_file(dir / "noise.db", dir / "Windows.db");
    // Unlike an index named by option, a bad one found in the folder does not suppress the report.
    // The output is complete apart from the paths, and the exit code still signals failure so that
    // scripts notice.
    const TRun found = run({"report", dir.path().string(), "--format", "json"});
    EXPECT_EQ(found.rc, cli::ExitFailure);
    EXPECT_NE(found.err.find("Suchindex im Ordner gefunden, aber nicht lesbar: " + (dir / "Windows.db").string()),
              std::string::npos)
        << found.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(found.out)).object();
    // The folder also holds noise.db, cut.edb, lying.db and Windows.db by now, yet only the
    // thumbnail cache is reported as a file.
    EXPECT_EQ(doc["files"].toArray().size(), 1);
    // The unreadable index keeps its entry with the error text, so the JSON alone explains why the
    // paths are missing.
    EXPECT_FALSE(doc["search_index"].toArray()[0].toObject()["error"].toString().isEmpty());
    EXPECT_EQ(test::ReadFile(cache), before);
}

} // namespace
} // namespace orv
