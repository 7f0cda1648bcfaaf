/*
 * Runs the command line tool against small thumbnail caches built on the spot and checks exit
 * codes, output text and the files it leaves. Most tests call the command function in this process
 * with string streams; a few start the built executable through a shell to see what only a real
 * process can show. The fixture writes one cache from a list of records and keeps the entry
 * offsets, so expected rows are computed from the same data the cache was built from. A test that
 * changes the records has to rebuild the cache before running a command. Exit code 0 means
 * success, 1 a failure while working and 2 wrong usage.
 */
#include "CacheWriter.h"
#include "CliCommon.h"
#include "FileIO.h"
#include "FileSizeLimit.h"
#include "OrvantaCli.h"
#include "Pictures.h"
#include "TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes smallJpeg() { return test::EncodePicture(test::DrawPicture(10, 6, 7), test::TPictureFormat::Jpeg); }

// GoogleTest builds a new fixture for each test, so a test may change the records or overwrite the
// cache without affecting the next one.
class CliTest : public ::testing::Test {
protected:
    // Must stay declared before tmpEnv, which is initialised from its path; members are destroyed
    // in reverse order, so the folder also outlives tmpEnv.
    test::TScratchDir dir;
    test::TScopedTempDir tmpEnv{dir.path()};
    test::TCacheLayout layout;
    // Filled by BuildCache and parallel to layout.records: row() reads both with the same index,
    // so after a change to the records it is right only once the cache is rebuilt.
    std::vector<std::uint64_t> offsets;
    fs::path cache;

    void SetUp() override {
        layout.version = 21;
        // The names exercise CSV quoting (comma and quotes) and UTF-8. The last record has just
        // the first two bytes of a JPEG, enough to be listed as jpg but not to decode, so a plain
        // extract saves 3 and skips 1.
        layout.records = {{u"plain", test::MakePng(3, 2)},
                          {u"com,ma \"q\"", smallJpeg()},
                          {u"Größe", test::MakeBmp(2, 2)},
                          {u"broken", Bytes{0xFF, 0xD8, 0, 0}}};
        cache = dir / "thumbcache_32.db";
        test::WriteFile(cache, test::BuildCache(layout, &offsets));
    }
    // A PNG sound in every structure that does not decode (its rows name no filter).
    void addUnfilterable() {
        // Appended at the end so that indexes 0 to 3 keep their meaning. With it a plain extract
        // still saves 3 but skips 2, and --all saves 5.
        layout.records.emplace_back(u"unfilterable", test::MakeUnfilterablePng(3, 2));
        test::WriteFile(cache, test::BuildCache(layout, &offsets));
    }

    // Returns the exit code and replaces the contents of out and err rather than appending, so one
    // string can serve several calls. A null pointer discards that stream.
    int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
        std::ostringstream o, e;
        const int rc = cli::Run(args, o, e);
        if (out)
            *out = o.str();
        if (err)
            *err = e.str();
        return rc;
    }
    // Builds the expected row without its line end. The name is inserted as given, so the caller
    // passes it already quoted or escaped for the format under test; row(0, ",", "plain", "png")
    // gives 0,plain,offset,size,png.
    std::string row(std::size_t i, const char* sep, const std::string& name, const char* kind) const {
        return std::to_string(i) + sep + name + sep + std::to_string(offsets[i]) + sep +
               std::to_string(layout.records[i].data.size()) + sep + kind;
    }
};

TEST_F(CliTest, IndexListsEveryEntryInEachFormat) {
    std::string out;
    // Without --format the output is text: tab-separated columns, line feeds and unquoted names.
    // The whole output is compared, so an extra or missing line fails too.
    ASSERT_EQ(run({"index", cache.string()}, &out), 0);
    EXPECT_EQ(out, "index\tname\toffset\tsize\tkind\n" + row(0, "\t", "plain", "png") + "\n" +
                       row(1, "\t", "com,ma \"q\"", "jpg") + "\n" + row(2, "\t", "Größe", "bmp") + "\n" +
                       row(3, "\t", "broken", "jpg") + "\n");

    // CSV ends its lines with CR LF and quotes only where needed: com,ma "q" becomes "com,ma
    // ""q""", while Größe stays bare.
    ASSERT_EQ(run({"index", cache.string(), "--format", "csv"}, &out), 0);
    EXPECT_EQ(out, "index,name,offset,size,kind\r\n" + row(0, ",", "plain", "png") + "\r\n" +
                       row(1, ",", "\"com,ma \"\"q\"\"\"", "jpg") + "\r\n" + row(2, ",", "Größe", "bmp") + "\r\n" +
                       row(3, ",", "broken", "jpg") + "\r\n");

    // This call also covers the --format=value spelling, where the one above passes the value as a
    // separate argument.
    ASSERT_EQ(run({"index", cache.string(), "--format=json"}, &out), 0);
    EXPECT_NE(out.find("{\"index\":1,\"name\":\"com,ma \\\"q\\\"\",\"offset\":" + std::to_string(offsets[1])),
              std::string::npos)
        << out;
    EXPECT_EQ(out.front(), '[');
    // One opening brace per record. This count works because none of the fixture's names contains
    // a brace.
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 4);
}

TEST_F(CliTest, ForeignAndMissingFilesFailWithExitOne) {
    const fs::path foreign = dir / "foto.db";
    test::WriteFile(foreign, smallJpeg());
    std::string err;
    // The file exists and can be read, so the failure comes from its content. The message is
    // compared whole and carries no program name in front, unlike the one for an unreadable cache.
    EXPECT_EQ(run({"index", foreign.string()}, nullptr, &err), 1);
    EXPECT_EQ(err, "Entweder handelt es sich um keine gültige Datenbank mit Miniaturansichten oder das Format "
                   "wird nicht unterstützt.\n");
    EXPECT_EQ(run({"extract", foreign.string(), dir.path().string()}), 1);
    EXPECT_EQ(run({"index", (dir / "nope.db").string()}), 1);
}

TEST_F(CliTest, ExtractSavesExactStoredBytesUnderRandomNames) {
    addUnfilterable();
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // A file that was there before must survive the extraction. Its name cannot be mistaken for a
    // generated one, which has twelve characters before the extension.
    test::WriteFile(out / "keep.png", {'k'});
    std::string text;
    ASSERT_EQ(run({"extract", cache.string(), out.string()}, &text), 0);
    EXPECT_EQ(text, "3 Bilder gespeichert, 2 übersprungen\n") << "the well-formed PNG that does not decode is skipped";

    const std::regex pattern("[A-Za-z0-9]{12}\\.(png|jpg|bmp)");
    std::vector<Bytes> saved;
    for (const auto& e : fs::directory_iterator(out)) {
        if (e.path().filename() == "keep.png")
            continue;
        EXPECT_TRUE(std::regex_match(e.path().filename().string(), pattern)) << e.path();
        const Bytes b = test::ReadFile(e.path());
        // The expected extension is derived from the saved bytes, not from the record: a first
        // byte of 0x89 is PNG, 0xFF is JPEG, and what remains here is BMP.
        const char* ext = b[0] == 0x89 ? ".png" : b[0] == 0xFF ? ".jpg" : ".bmp";
        EXPECT_EQ(e.path().extension(), ext);
        saved.push_back(b);
    }
    // The count and the search below work together: three files that contain three different
    // records leave no room for a duplicate or for a picture that was encoded anew.
    ASSERT_EQ(saved.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(std::find(saved.begin(), saved.end(), layout.records[i].data), saved.end()) << i;
    EXPECT_EQ(test::ReadFile(out / "keep.png"), Bytes{'k'});
}

// The same German reasons as the window: a cache that cannot be read is not called
// invalid, and a write that fails says why in German.
TEST_F(CliTest, UnreadableCachesAndFailedWritesGiveGermanReasons) {
    // The hook makes just this path count as unreadable. Taking away permission bits would not do
    // the same for root, who may read the file anyway.
    SetUnreadableHookForTesting([this](const fs::path& q) { return q == cache; });
    std::string err;
    EXPECT_EQ(run({"index", cache.string()}, nullptr, &err), 1);
    // The hook has to go before the extract below, which needs to read the cache, and before the
    // fixture that the lambda points to is destroyed.
    SetUnreadableHookForTesting(nullptr);
    EXPECT_EQ(err, "orvanta-cli: Die Datei kann nicht gelesen werden: Zugriff verweigert: " + cache.string() + "\n");

    const fs::path out = dir / "out";
    fs::create_directory(out);
    {
        // The limit is confined to this block. The cache can still be read under it, so the run
        // gets as far as saving a picture and fails there.
        test::TFileSizeLimit full(8);
        EXPECT_EQ(run({"extract", cache.string(), out.string()}, nullptr, &err), 1);
    }
    EXPECT_NE(err.find("konnte nicht gespeichert werden: Datei zu groß ("), std::string::npos) << err;
    // The system's own English wording for this error must not show up next to the German reason.
    EXPECT_EQ(err.find("too large"), std::string::npos) << err;
}

TEST_F(CliTest, ExtractAllSavesEveryEntryWithData) {
    addUnfilterable();
    const fs::path out = dir / "all";
    fs::create_directory(out);
    std::string text;
    // The option stands before the paths here, so this also shows that options and paths may be
    // mixed.
    ASSERT_EQ(run({"extract", "--all", cache.string(), out.string()}, &text), 0);
    // All five records count, including the two that do not decode, because --all asks only for
    // stored data.
    EXPECT_EQ(text, "5 Bilder gespeichert, 0 übersprungen\n");
    std::vector<Bytes> saved;
    for (const auto& e : fs::directory_iterator(out))
        saved.push_back(test::ReadFile(e.path()));
    for (const auto& r : layout.records)
        EXPECT_NE(std::find(saved.begin(), saved.end(), r.data), saved.end()) << r.data.size();
    // An unknown option is a usage error even though the cache and the folder are both valid.
    EXPECT_EQ(run({"extract", cache.string(), out.string(), "--every"}), 2);
}

TEST_F(CliTest, ExtractNeedsAnExistingFolder) {
    std::string err;
    EXPECT_EQ(run({"extract", cache.string(), (dir / "missing").string()}, nullptr, &err), 1);
    EXPECT_NE(err.find("Zielordner existiert nicht"), std::string::npos);
    // An existing path is not enough: a regular file as the target fails with 1 as well.
    EXPECT_EQ(run({"extract", cache.string(), cache.string()}), 1);
}

// Entry names are the evidence's: in text they cannot drive the terminal or add rows;
// CSV and JSON keep them exact, and --safe-csv changes only what a spreadsheet would run.
TEST_F(CliTest, HostileNamesReachTheTerminalOnlyAsTextAndFilesExactly) {
    // The first three names hold control characters: ESC and BEL, then CR, LF and tab, then U+009B
    // from the range above ASCII. The other three begin with =, - and @, which a spreadsheet may
    // take as the start of a formula.
    layout.records = {{u"\x1b]0;pwn\x07", test::MakePng(2, 2)}, {u"a\r\n9\tfake", test::MakePng(2, 2)},
                      {u"\u009b31m", test::MakePng(2, 2)},      {u"=HYPERLINK(\"x\")", test::MakePng(2, 2)},
                      {u"-1+2", test::MakePng(2, 2)},           {u"@SUM(A1)", test::MakePng(2, 2)}};
    offsets.clear();
    test::WriteFile(cache, test::BuildCache(layout, &offsets));
    const std::string c = cache.string();

    std::string out;
    ASSERT_EQ(run({"index", c}, &out), 0);
    // One header and six entries make 7 lines. If the line feed in the second name got through,
    // there would be 8.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
    // Five columns need four tabs on each line, 28 in total; the tab inside the second name would
    // make it 29.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\t'), 7 * 4) << out;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and look
    // like control characters. U+009B is encoded in two such bytes, so this loop cannot catch it
    // and the row check for \x9b does.
    for (const char ch : out)
        EXPECT_FALSE((static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n') || ch == 0x7F) << int(ch);
    EXPECT_NE(out.find(row(0, "\t", "\\x1b]0;pwn\\x07", "png")), std::string::npos) << out;
    EXPECT_NE(out.find(row(1, "\t", "a\\x0d\\x0a9\\x09fake", "png")), std::string::npos) << out;
    EXPECT_NE(out.find(row(2, "\t", "\\x9b31m", "png")), std::string::npos) << out;

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> has;
    };
    // The name contains quotes, so CSV wraps the field and doubles them. With --safe-csv the
    // apostrophe goes inside the opening quote, which makes it part of the value.
    const std::string hyperlink = "\"=HYPERLINK(\"\"x\"\")\"";
    // The CSV fragments include the commas on both sides, so they match a whole field and not just
    // part of one. JSON escapes ESC and BEL but keeps U+009B as it is, while the text format
    // escapes all three.
    const Case cases[] = {
        {{"index", c, "--format=csv"},
         {",\x1b]0;pwn\x07,", ",\"a\r\n9\tfake\",", "," + hyperlink + ",", ",-1+2,", ",@SUM(A1),"}},
        {{"index", c, "--format=csv", "--safe-csv"},
         {",\x1b]0;pwn\x07,", ",\"a\r\n9\tfake\",", ",\"'=HYPERLINK(\"\"x\"\")\",", ",'-1+2,", ",'@SUM(A1),"}},
        {{"index", c, "--format=json"}, {"\"\\u001b]0;pwn\\u0007\"", "\"a\\r\\n9\\tfake\"", "\"\u009b31m\""}},
        {{"report", c}, {",\x1b]0;pwn\x07,", ",\"a\r\n9\tfake\",", "," + hyperlink + ",", ",-1+2,"}},
        {{"report", c, "--safe-csv"}, {",\"'=HYPERLINK(\"\"x\"\")\",", ",'-1+2,", ",'@SUM(A1),"}},
        {{"report", c, "--format", "json"}, {"\"identifier\":\"\\u001b]0;pwn\\u0007\"", "\"a\\r\\n9\\tfake\""}},
    };
    for (const Case& k : cases) {
        std::string text;
        ASSERT_EQ(run(k.args, &text), 0) << k.args.back();
        for (const std::string& h : k.has)
            EXPECT_NE(text.find(h), std::string::npos) << k.args.back() << ": " << h << "\n" << text;
    }
    std::string safeReport;
    ASSERT_EQ(run({"report", c, "--safe-csv"}, &safeReport), 0);
    EXPECT_EQ(safeReport.find(",=HYPERLINK"), std::string::npos);
    // The option is tied to CSV: text and JSON output both refuse it with exit code 2 instead of
    // ignoring it.
    EXPECT_EQ(run({"index", c, "--safe-csv"}), 2) << "text output has no formulas to guard";
    EXPECT_EQ(run({"report", c, "--format=json", "--safe-csv"}), 2);
}

// Standard output as a terminal, for the commands run in this process.
struct TTerminalOutput {
    // The setting lives outside this object, and the destructor sets it to false rather than to
    // its earlier value. Two of these must not be nested: the inner one would end terminal mode
    // for the outer one.
    TTerminalOutput() { cli::SetOutputIsTerminal(true); }
    ~TTerminalOutput() { cli::SetOutputIsTerminal(false); }
    // A copy would switch terminal mode off when it is destroyed, while the original is still in
    // scope.
    TTerminalOutput(const TTerminalOutput&) = delete;
    TTerminalOutput& operator=(const TTerminalOutput&) = delete;
};

// What a terminal gets carries no control character and no direction character from the
// evidence: index text always, CSV and JSON when standard output is a terminal (JSON then
// still parses to the same values). Files and pipes keep every value exactly.
TEST_F(CliTest, OnATerminalValuesShowEscapesAndFilesKeepThemExactly) {
    // U+202E reverses the display of what follows, so the name reads as photoexe.jpg on a screen
    // that obeys it, although it ends in .exe.
    const std::u16string spoof = u"photo\u202Egpj.exe";
    // The second name joins line ends, a comma, ESC and the direction character U+2066. The third
    // holds a plain backslash, which must be doubled when escapes are shown, or C:\x could not be
    // told from the start of an escape.
    layout.records = {
        {spoof, test::MakePng(2, 2)}, {u"a\r\n9,\x1b[2J\u2066x", test::MakePng(2, 2)}, {u"C:\\x", test::MakePng(2, 2)}};
    offsets.clear();
    test::WriteFile(cache, test::BuildCache(layout, &offsets));
    const std::string c = cache.string();
    // The same name in UTF-8. The hex escape \xAE ends before the g only because g is not a hex
    // digit; a letter from a to f there would be read into it.
    const std::string rawSpoof = "photo\xE2\x80\xAEgpj.exe";
    // Looks for the UTF-8 forms of U+202E and U+2066, the two direction characters that the names
    // above use.
    auto rawDirection = [](const std::string& s) {
        for (const char* d : {"\xE2\x80\xAE", "\xE2\x81\xA6"})
            if (s.find(d) != std::string::npos)
                return true;
        return false;
    };
    // Line feeds end lines, CR only before one, tabs only between the text format's columns.
    auto rawControl = [](const std::string& s, bool tabs) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto ch = static_cast<unsigned char>(s[i]);
            // A CR passes only directly before a line feed, so CSV line ends are accepted while a
            // lone CR, which moves the cursor back to the line start, is reported.
            const bool layoutChar =
                ch == '\n' || (ch == '\r' && i + 1 < s.size() && s[i + 1] == '\n') || (tabs && ch == '\t');
            if ((ch < 0x20 && !layoutChar) || ch == 0x7F)
                return true;
        }
        return false;
    };
    {
        const TTerminalOutput terminal;
        struct Case {
            std::vector<std::string> args;
            std::vector<std::string> has;
        };
        const Case cases[] = {
            {{"index", c}, {"\tphoto\\u202egpj.exe\t", "\ta\\x0d\\x0a9,\\x1b[2J\\u2066x\t", "\tC:\\\\x\t"}},
            {{"index", c, "--format", "csv"},
             {",photo\\u202egpj.exe,", ",\"a\\x0d\\x0a9,\\x1b[2J\\u2066x\",", ",C:\\\\x,"}},
            {{"index", c, "--format", "json"}, {"\"photo\\u202egpj.exe\"", "\"a\\r\\n9,\\u001b[2J\\u2066x\""}},
            {{"report", c}, {",photo\\u202egpj.exe,", ",\"a\\x0d\\x0a9,\\x1b[2J\\u2066x\","}},
            {{"report", c, "--format", "json"}, {"\"identifier\":\"photo\\u202egpj.exe\""}},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.args[0] + " " + k.args.back());
            std::string text;
            ASSERT_EQ(run(k.args, &text), 0);
            EXPECT_FALSE(rawDirection(text)) << text;
            EXPECT_FALSE(rawControl(text, k.args.size() == 2)) << text;
            for (const std::string& h : k.has)
                EXPECT_NE(text.find(h), std::string::npos) << h << "\n" << text;
        }
        std::string json;
        ASSERT_EQ(run({"index", c, "--format", "json"}, &json), 0);
        // Parsing the output again proves that the escapes changed only the spelling: the first
        // name comes back with its direction character.
        const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
        ASSERT_EQ(entries.size(), 3) << json;
        EXPECT_EQ(entries[0].toObject()[QStringLiteral("name")].toString(), QString::fromStdU16String(spoof));

        // Terminal mode is still on here, so this shows that the choice follows the destination of
        // the report and not the mode alone.
        const fs::path file = dir / "report.csv";
        ASSERT_EQ(run({"report", c, "--out", file.string()}), 0);
        const Bytes written = test::ReadFile(file);
        EXPECT_NE(std::string(written.begin(), written.end()).find("," + rawSpoof + ","), std::string::npos)
            << "a file keeps the value exactly";
    }
    // The terminal object is gone by now, so the same CSV command gives the raw bytes.
    std::string piped;
    ASSERT_EQ(run({"index", c, "--format", "csv"}, &piped), 0);
    EXPECT_NE(piped.find("," + rawSpoof + ","), std::string::npos) << piped;

    // The program itself asks its standard output (forced here, as a test has no terminal).
    auto output = [](const std::string& cmd) {
        std::string text;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
                text.append(buf, n);
            ::pclose(p);
        }
        return text;
    };
    const std::string exe = ORVANTA_CLI_EXE;
    // The variable forces the answer in both directions: popen connects a pipe, which would not
    // count as a terminal by itself. The path is in single quotes because the command goes through
    // a shell.
    const std::string shown = output("ORVANTA_CLI_TERMINAL=1 " + exe + " report '" + c + "'");
    EXPECT_NE(shown.find(",photo\\u202egpj.exe,"), std::string::npos) << shown;
    EXPECT_FALSE(rawDirection(shown));
    const std::string exact = output("ORVANTA_CLI_TERMINAL=0 " + exe + " report '" + c + "'");
    EXPECT_NE(exact.find("," + rawSpoof + ","), std::string::npos) << exact;
}

// report --out goes through the output stack: a new file of the user's own, complete
// before it has its name; a planted link is never followed, and an existing name is
// replaced only with --force (a link there then is replaced itself, not its target).
TEST_F(CliTest, ReportOutMakesANewPrivateFileAndFollowsNoLink) {
    // With the mask cleared, the owner-only permissions checked below must come from the program
    // and not from the environment.
    const mode_t oldMask = ::umask(0);
    const fs::path victim = dir / "victim.txt";
    const Bytes victimBytes{'k', 'e', 'e', 'p'};
    struct Case {
        const char* what;
        const char* plant; // "", "file", "link", "dangling"
        bool force;
        int rc;
    };
    const Case cases[] = {
        {"free name", "", false, 0},
        {"existing file", "file", false, 1},
        {"planted link", "link", false, 1},
        {"planted dangling link", "dangling", false, 1},
        {"existing file with --force", "file", true, 0},
        {"planted link with --force", "link", true, 0},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each round starts without the victim file. Otherwise one left by an earlier round would
        // turn the dangling link into a link with a target.
        fs::remove(victim);
        if (std::string(k.plant) != "dangling")
            test::WriteFile(victim, victimBytes);
        // A new name per round, so a report written earlier cannot stand in the way of the "free
        // name" or link cases.
        const fs::path target = dir / ("report" + std::to_string(n++) + ".json");
        if (std::string(k.plant) == "file")
            test::WriteFile(target, Bytes{'o', 'l', 'd'});
        else if (*k.plant)
            fs::create_symlink(victim, target);
        // JSON is used for every case; a finished report can then be recognised by how it begins.
        std::vector<std::string> args = {"report", cache.string(), "--format", "json", "--out", target.string()};
        if (k.force)
            args.push_back("--force");
        std::string out, err;
        EXPECT_EQ(run(args, &out, &err), k.rc) << err;
        // Whether the report is written or refused, nothing goes to standard output when --out is
        // given.
        EXPECT_EQ(out, "");
        // symlink_status does not follow links, so it tells whether anything at all was created at
        // the victim's path.
        if (std::string(k.plant) == "dangling")
            EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "the link's target was made";
        else
            EXPECT_EQ(test::ReadFile(victim), victimBytes) << "the link's target was written";
        if (k.rc != 0) {
            EXPECT_NE(
                err.find("Ausgabedatei besteht bereits, wird nicht ersetzt (--force ersetzt sie): " + target.string()),
                std::string::npos)
                << err;
            // A refusal leaves the planted object as it was: a link is still a link, and a file is
            // still a file.
            EXPECT_EQ(fs::is_symlink(target), std::string(k.plant) != "file");
            continue;
        }
        EXPECT_FALSE(fs::is_symlink(target));
        const Bytes json = test::ReadFile(target);
        // rfind with position 0 tests the start of the string only, so this is a prefix check.
        EXPECT_EQ(std::string(json.begin(), json.end()).rfind("{\"tool\":", 0), 0u);
        EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    ::umask(oldMask);
    // Looks once after all rounds, so it covers the refused runs as well as the successful ones.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".orvanta-", 0), 0u) << "a temporary file stayed: " << e.path();
    // Two usage errors: --force has no meaning without --out, and it is not accepted for an HTML
    // report.
    EXPECT_EQ(run({"report", cache.string(), "--force"}), 2) << "--force without --out";
    EXPECT_EQ(run({"report", cache.string(), "--format", "html", "--out", (dir / "r.html").string(), "--force"}), 2);
}

// The manifest is a CSV file the program writes: --safe-csv guards it as it guards the report.
TEST_F(CliTest, SafeCsvGuardsTheManifestAsItGuardsTheReport) {
    layout.records = {{u"=HYPERLINK(\"x\")", test::MakePng(2, 2)}, {u"@SUM(A1)", test::MakePng(2, 2)}};
    offsets.clear();
    test::WriteFile(cache, test::BuildCache(layout, &offsets));
    // Each pass has its own folder, so the second manifest does not meet the name of the first.
    for (const bool safe : {false, true}) {
        const fs::path out = dir / (safe ? "safe" : "exact");
        fs::create_directory(out);
        std::vector<std::string> args = {"extract",    cache.string(),          out.string(), "--names", "entry",
                                         "--manifest", (out / "m.csv").string()};
        if (safe)
            args.push_back("--safe-csv");
        std::string err;
        ASSERT_EQ(run(args, nullptr, &err), 0) << err;
        const Bytes m = test::ReadFile(out / "m.csv");
        const std::string text(m.begin(), m.end());
        for (const std::string& id : {std::string("\"=HYPERLINK(\"\"x\"\")\""), std::string("@SUM(A1)")}) {
            // Derives the guarded form from the plain CSV field: a quoted field gets the
            // apostrophe after its opening quote, and @SUM(A1) simply becomes '@SUM(A1).
            const std::string guarded = id[0] == '"' ? "\"'" + id.substr(1) : "'" + id;
            EXPECT_NE(text.find("," + (safe ? guarded : id) + ","), std::string::npos) << text;
        }
    }
    // The folder exists and the cache is valid, so exit code 2 comes from the option alone.
    EXPECT_EQ(run({"extract", cache.string(), dir.path().string(), "--safe-csv"}), 2) << "no manifest to guard";
}

// Saved thumbnails are the examiner's alone; a folder others may write into is used
// (a script asked for it), but never silently.
TEST_F(CliTest, ExtractSavesPrivatelyAndWarnsAboutFoldersOthersCanWrite) {
    // Cleared so that the permissions of the saved files show what the program asks for. It is
    // restored once both runs are done.
    const mode_t old = ::umask(0);
    const fs::path shared = dir / "shared";
    const fs::path own = dir / "own";
    fs::create_directory(shared);
    fs::create_directory(own);
    // All three classes may write and the sticky bit is not set, which triggers the warning even
    // though the folder belongs to the user running the test. The other folder lets others read
    // and enter but not write.
    fs::permissions(shared, fs::perms::all);
    fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    std::string out, err;
    ASSERT_EQ(run({"extract", cache.string(), shared.string()}, &out, &err), 0);
    EXPECT_EQ(out, "3 Bilder gespeichert, 1 übersprungen\n");
    // The warning goes to standard error and the exit code stays 0, so a script reading the count
    // from standard output is not disturbed.
    EXPECT_EQ(err, "orvanta-cli: Warnung: Andere Benutzer dürfen im Zielordner schreiben, und er gehört nicht "
                   "Ihnen oder hat kein Sticky-Bit; sie könnten die gespeicherten Bilder löschen oder "
                   "austauschen: " +
                       shared.string() + "\n");
    ASSERT_EQ(run({"extract", cache.string(), own.string()}, &out, &err), 0);
    EXPECT_EQ(err, "");
    ::umask(old);
    // The files must be private in both folders; a folder open to others does not loosen them.
    for (const fs::path& folder : {shared, own})
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(fs::status(e.path()).permissions(), fs::perms::owner_read | fs::perms::owner_write) << e.path();
}

// The HTML report's folder of stored bytes is saved pictures too: the same warning.
TEST_F(CliTest, HtmlReportWarnsAboutFoldersOthersCanWriteAsExtractDoes) {
    const fs::path shared = dir / "shared";
    const fs::path own = dir / "own";
    fs::create_directory(shared);
    fs::create_directory(own);
    fs::permissions(shared, fs::perms::all);
    fs::permissions(own, fs::perms::owner_all);
    std::string sharedErr, extractErr, ownErr;
    ASSERT_EQ(
        run({"report", cache.string(), "--format", "html", "--out", (shared / "r.html").string()}, nullptr, &sharedErr),
        0);
    fs::create_directory(shared / "x");
    // Set explicitly because create_directory applies the umask, which this test leaves alone;
    // without it the folder might not be writable for others and no warning would come.
    fs::permissions(shared / "x", fs::perms::all);
    ASSERT_EQ(run({"extract", cache.string(), (shared / "x").string()}, nullptr, &extractErr), 0);
    const std::string warning = "orvanta-cli: Warnung: Andere Benutzer dürfen im Zielordner schreiben";
    EXPECT_EQ(sharedErr.rfind(warning, 0), 0u) << sharedErr;
    // The message ends with the folder's path, not with the path of the report file.
    EXPECT_NE(sharedErr.find(shared.string() + "\n"), std::string::npos) << sharedErr;
    // Cuts both messages just before their paths, the only part that may differ, and compares the
    // rest.
    EXPECT_EQ(sharedErr.substr(0, sharedErr.find(": " + shared.string())),
              extractErr.substr(0, extractErr.find(": " + (shared / "x").string())))
        << "the same words";
    ASSERT_EQ(run({"report", cache.string(), "--format", "html", "--out", (own / "r.html").string()}, nullptr, &ownErr),
              0);
    // Only the warning is ruled out, so other messages on standard error would not fail this
    // check.
    EXPECT_EQ(ownErr.find("Warnung"), std::string::npos) << ownErr;
}

// Needs no fixture: the path "a" is just a placeholder, and the expected 2 instead of 1 shows that
// arguments are checked before a cache is opened.
TEST(CliUsage, WrongUsageExitsTwoAndHelpExitsZero) {
    struct Case {
        std::vector<std::string> args;
        int rc;
    };
    const std::vector<Case> cases = {{{}, 2},
                                     {{"--help"}, 0},
                                     {{"frobnicate"}, 2},
                                     {{"index"}, 2},
                                     {{"index", "a", "b"}, 2},
                                     {{"index", "a", "--format", "xml"}, 2},
                                     {{"index", "a", "--format"}, 2},
                                     {{"index", "a", "--bogus"}, 2},
                                     {{"index", "a", "--safe-csv"}, 2},
                                     {{"extract", "a"}, 2}};
    for (const auto& c : cases) {
        std::ostringstream o, e;
        EXPECT_EQ(cli::Run(c.args, o, e), c.rc) << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST_F(CliTest, ExecutableReportsExitCodes) {
    // system returns a wait status, not the exit code, so it has to be unpacked. A process ended
    // by a signal gives -1, which matches none of the expected codes.
    auto status = [](const std::string& cmd) {
        const int s = std::system((cmd + " >/dev/null 2>&1").c_str());
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    };
    const std::string exe = ORVANTA_CLI_EXE;
    EXPECT_EQ(status(exe + " --help"), 0);
    EXPECT_EQ(status(exe), 2);
    EXPECT_EQ(status(exe + " index '" + cache.string() + "'"), 0);
    EXPECT_EQ(status(exe + " index /nonexistent/x.db"), 1);
}

// The executable loads its decoders on first use: it must not need Qt to start, and
// what it decodes through the module must be what the linked decoders answer.
TEST_F(CliTest, ExecutableStartsWithoutQtAndDecodesThroughItsModule) {
    // Standard error is merged in here, so an unexpected message, such as one about a module that
    // did not load, breaks the exact comparisons below.
    auto output = [](const std::string& cmd) {
        std::string text;
        if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
                text.append(buf, n);
            ::pclose(p);
        }
        return text;
    };
    const std::string exe = ORVANTA_CLI_EXE;
    const std::string needed = output("readelf -d '" + exe + "'");
    // Must come before the search for libQt: if readelf were missing or failed, its output would
    // lack that name too and the check would pass for nothing.
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt"), std::string::npos) << needed;

    addUnfilterable();
    std::string linked;
    // The answer of the decoders linked into the test is the reference. Both true and false have
    // to occur in it, or agreement with the executable would say little.
    ASSERT_EQ(run({"report", cache.string(), "--decode"}, &linked), cli::ExitOk);
    EXPECT_NE(linked.find(",true,"), std::string::npos);
    EXPECT_NE(linked.find(",false,"), std::string::npos);
    EXPECT_EQ(output(exe + " report '" + cache.string() + "' --decode"), linked);

    const fs::path out = dir / "saved";
    fs::create_directories(out);
    // Saving depends on decoding as well: the program must skip the broken JPEG and the
    // unfilterable PNG, just as the run in this process does.
    EXPECT_EQ(output(exe + " extract '" + cache.string() + "' '" + out.string() + "'"),
              "3 Bilder gespeichert, 2 übersprungen\n");
}

} // namespace
} // namespace orv
