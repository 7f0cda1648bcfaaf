// The Windows command line: the system's decoders (WIC) behind the structure checks, and
// every command on names outside the ANSI code page, past 260 characters and on UNC paths.
#include "CacheWriter.h"
#include "CliDecoder.h"
#include "FileIO.h"
#include "OrvantaCli.h"
#include "Sha256.h"
#include "TestEnv.h"
#include "TextUtils.h"
#include "WindowsDbFixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// A 16 x 8 baseline JPEG (4:2:0), made once with an image tool.
const Bytes kTinyJpeg = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x0d, 0x09, 0x0a, 0x0b, 0x0a, 0x08, 0x0d, 0x0b, 0x0a, 0x0b, 0x0e, 0x0e, 0x0d,
    0x0f, 0x13, 0x20, 0x15, 0x13, 0x12, 0x12, 0x13, 0x27, 0x1c, 0x1e, 0x17, 0x20, 0x2e, 0x29, 0x31, 0x30, 0x2e, 0x29,
    0x2d, 0x2c, 0x33, 0x3a, 0x4a, 0x3e, 0x33, 0x36, 0x46, 0x37, 0x2c, 0x2d, 0x40, 0x57, 0x41, 0x46, 0x4c, 0x4e, 0x52,
    0x53, 0x52, 0x32, 0x3e, 0x5a, 0x61, 0x5a, 0x50, 0x60, 0x4a, 0x51, 0x52, 0x4f, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x0e,
    0x0e, 0x0e, 0x13, 0x11, 0x13, 0x26, 0x15, 0x15, 0x26, 0x4f, 0x35, 0x2d, 0x35, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f,
    0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f,
    0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f,
    0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00,
    0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0xff, 0xc4, 0x00, 0x16, 0x10, 0x01, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x61, 0xff, 0xc4, 0x00, 0x15,
    0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x06,
    0xff, 0xc4, 0x00, 0x17, 0x11, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x04, 0x15, 0x52, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f,
    0x00, 0x91, 0xb3, 0x4b, 0x34, 0x15, 0xb1, 0x94, 0xc8, 0xca, 0xcd, 0x68, 0xff, 0xd9,
};

// Goes through UTF-16 because path::string() converts to the ANSI code page on Windows, which has
// no place for some of the names used here.
std::string utf8(const fs::path& p) { return Utf16ToUtf8(p.u16string()); }

// Binary mode keeps carriage returns visible to the tests. A file that cannot be opened gives an
// empty string, so the comparison in the caller fails.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WicDecoder, AnswersByTheKindTheFirstBytesName) {
    const Bytes png = test::MakePng(9, 4);
    const Bytes bmp = test::MakeBmp(7, 5);
    // A whole PNG whose first two bytes now claim a bitmap: the claim picks the reader, and the
    // rest does not fit it.
    Bytes pngNamedBmp = png;
    pngNamedBmp[0] = 'B';
    pngNamedBmp[1] = 'M';
    Bytes jpegWithPng = {0xFF, 0xD8};
    jpegWithPng.insert(jpegWithPng.end(), png.begin(), png.end());
    Bytes pngBadCrc = png;
    // Offset 20 is the high byte of the height, so 4 becomes 16777220 and the stored checksum no
    // longer matches.
    pngBadCrc[20] ^= 0x01; // inside IHDR
    Bytes bmpTooWide = bmp;
    // The width is little-endian from offset 18. Byte 21 is already 0 because the width was 7, so
    // the result is 16711680.
    bmpTooWide[18] = 0x00; // width 0x00FF0000: far more than the data holds
    bmpTooWide[19] = 0x00;
    bmpTooWide[20] = 0xFF;
    // The first quantisation table segment starts at offset 20 and runs up to offset 89, so 60
    // bytes end within it.
    const Bytes jpegCut(kTinyJpeg.begin(), kTinyJpeg.begin() + 60);
    struct {
        const char* what;
        Bytes data;
        bool decodes;
    } const cases[] = {
        {"BMP", bmp, true},
        {"PNG", png, true},
        {"JPEG", kTinyJpeg, true},
        {"PNG whose rows name no filter (only decoding finds it)", test::MakeUnfilterablePng(8, 4), false},
        {"PNG claiming 16000 x 16000", test::MakeLyingPng(16000, 16000), false},
        {"PNG with a wrong IHDR checksum", pngBadCrc, false},
        {"PNG behind BM: read as a bitmap", pngNamedBmp, false},
        {"PNG behind a JPEG marker", jpegWithPng, false},
        {"BMP claiming a width its data cannot hold", bmpTooWide, false},
        {"JPEG cut inside its tables", jpegCut, false},
        {"two bytes", Bytes{0x89, 0x50}, false},
        {"nothing", Bytes{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::ThumbDecoder().Decodes(c.data), c.decodes) << c.what;
}

// WIC is built on COM, which is initialised per thread, so decoding on fresh threads is a case of
// its own.
TEST(WicDecoder, AnswersOnSeveralThreadsAtOnce) {
    const Bytes images[] = {test::MakePng(12, 6, 3), test::MakeBmp(5, 9, 4), kTinyJpeg};
    std::vector<std::thread> threads;
    std::vector<int> decoded(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thirty rounds over three images give each image ten turns per thread. Every thread
            // adds only to its own slot, and the slots are read after the joins, so no lock is
            // needed.
            for (int i = 0; i < 30; ++i)
                decoded[t] += cli::ThumbDecoder().Decodes(images[i % 3]) ? 1 : 0;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(decoded, std::vector<int>(4, 30));
}

// The outcome of one command, in the same form whether it ran inside the test process or as a
// program of its own.
struct TRun {
    int rc;
    std::string out, err;
};

// Calls the command line's entry point in this process. The arguments begin with the command; no
// program name goes in front.
TRun run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int rc = cli::Run(args, out, err);
    return {rc, out.str(), err.str()};
}

// A cache of one picture per kind, one that only a decoder refuses and one record without data.
struct TCase {
    // The pictures differ in kind or size, so their bytes are distinct and a comparison of
    // contents tells which of them were written.
    Bytes png = test::MakePng(10, 6, 1);
    Bytes jpeg = kTinyJpeg;
    Bytes bmp = test::MakeBmp(6, 4, 2);
    Bytes broken = test::MakeUnfilterablePng(8, 4);
    Bytes cache;
    // The order of the records is relied on: the report's rows are compared in this order, and the
    // JPEG, being second, has index 1 in its extracted file name.
    TCase() {
        test::TCacheLayout layout;
        layout.records = {{u"00000000000000a1", png},
                          {u"00000000000000a2", jpeg},
                          {u"00000000000000a3", bmp},
                          {u"00000000000000a4", broken},
                          {u"00000000000000a5", Bytes{}}};
        cache = test::BuildCache(layout);
    }
};

// Listed through the system's wide calls: the runtime's own listing stops at 260 characters.
std::multiset<Bytes> contentsOf(const fs::path& dir) {
    // A multiset ignores the order, which random names make unpredictable, but still shows a
    // picture that was written twice.
    std::multiset<Bytes> all;
    std::error_code ec;
    for (const TFolderEntry& e : ListFolder(dir, ec))
        all.insert(test::ReadFile(e.path));
    EXPECT_FALSE(ec) << ec.message();
    return all;
}

// Each record's kind and whether it decodes, from report's CSV.
std::vector<std::string> kindsAndVerdicts(const std::string& csv) {
    // Splits at every comma and knows no quoting, so it holds as long as no cell up to the wanted
    // columns contains a comma.
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        // getline cuts at the line feed and leaves the carriage return of a CRLF line end, which
        // would otherwise stick to the last cell.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells;
        std::istringstream fields(line);
        // An empty cell at the very end of a line is not delivered: "a,b," gives two cells. Rows
        // can therefore be shorter than the header.
        for (std::string cell; std::getline(fields, cell, ',');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    std::vector<std::string> out;
    if (rows.empty())
        return out;
    // A name missing from the header gives the header's length as its index.
    const auto column = [&](const char* name) {
        return std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin();
    };
    const auto kind = static_cast<std::size_t>(column("kind"));
    const auto decodes = static_cast<std::size_t>(column("decodes"));
    // Starts behind the header. A PNG that decodes gives "png:true" and a record without data ":".
    // A row too short for the kind shows "?", so a missing column cannot pass for an empty one.
    for (std::size_t i = 1; i < rows.size(); ++i)
        out.push_back((kind < rows[i].size() ? rows[i][kind] : "?") + ":" +
                      (decodes < rows[i].size() ? rows[i][decodes] : ""));
    return out;
}

// The path a Windows.db gives the jpeg record of TCase's cache.
const std::string kIndexedPath = "C:\\Bilder\\Straße Ω 東京.jpg";

// Written where SQLite's narrow file name suffices, then copied under the wide name.
void writeWindowsDb(const fs::path& to) {
    // The process id keeps test programs that run at the same time from writing the same file.
    const fs::path made =
        fs::temp_directory_path() / ("orv-windows-" + std::to_string(::GetCurrentProcessId()) + ".db");
    {
        // The block ends the fixture's life before the copy below, so the file is not copied while
        // the fixture still works on it.
        test::TWindowsDbFixture db(made);
        db.StandardProperties();
        db.DateProperties();
        // The hash is the link between the index and the cache: the report finds this path for the
        // JPEG record by it.
        db.Item(7, 0xbbbbbbbbaaaaaaaa, kIndexedPath);
        // The number counts steps of 100 ns since 1601. It stands for
        // 2021-03-04T05:06:07.1234567Z, the text expected in the report.
        db.Blob(7, test::TWindowsDbFixture::kModified, test::TWindowsDbFixture::IdBytes(132593079671234567ull));
        db.Blob(7, test::TWindowsDbFixture::kSize, test::TWindowsDbFixture::IdBytes(4096));
    }
    // copy_file without options fails if the target exists, so each folder can get its Windows.db
    // only once.
    fs::copy_file(made, to);
    fs::remove(made);
}

// Every command, with every path in folder (which must not exist yet).
void everyCommandIn(const fs::path& folder) {
    // The order of the commands counts. Each adds files to the same folder, and Windows.db comes
    // last because a report on the folder picks it up without being told.
    const TCase c;
    const fs::path& os = folder;
    fs::create_directories(os);
    test::WriteFile(os / u"thumbcache_96.db", c.cache);
    const std::string db = utf8(folder / u"thumbcache_96.db");
    const auto arg = [&](const char16_t* name) { return utf8(folder / name); };

    TRun r = run({"info", db});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("version: 32"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sha256: " + DigestHex(Sha256(c.cache))), std::string::npos) << r.out;

    r = run({"index", db, "--format", "csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char* kind : {",png", ",jpg", ",bmp"})
        EXPECT_NE(r.out.find(kind), std::string::npos) << r.out;

    r = run({"report", db, "--decode", "--format", "csv", "--out", arg(u"Bericht ü.csv")});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string rows = readText(os / u"Bericht ü.csv");
    // The kind comes from the bytes and the verdict from decoding, so the broken picture is still
    // a "png", but a false one. The record without data has neither.
    EXPECT_EQ(kindsAndVerdicts(rows), (std::vector<std::string>{"png:true", "jpg:true", "bmp:true", "png:false", ":"}))
        << rows;
    EXPECT_NE(rows.find(DigestHex(Sha256(c.jpeg))), std::string::npos);
    EXPECT_NE(rows.find(db), std::string::npos) << "the cache named as given";

    // A folder stands for its caches.
    r = run({"report", utf8(folder), "--format", "csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The CSV written above lies in the same folder and must not be taken for a cache: five rows,
    // one per record.
    EXPECT_EQ(kindsAndVerdicts(r.out).size(), 5u) << r.out;

    r = run({"report", db, "--format", "json", "--out", arg(u"bericht.json")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(readText(os / u"bericht.json").find(DigestHex(Sha256(c.png))), std::string::npos);

    r = run({"report", db, "--format", "html", "--out", arg(u"report.html"), "--case", "Fall Ω 7", "--examiner",
             "Prüferin Groß"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(readText(os / u"report.html").find("Prüferin Groß"), std::string::npos);
    // The HTML report puts the pictures into a folder beside it, including the one that does not
    // decode.
    EXPECT_EQ(contentsOf(os / u"report_files").count(c.broken), 1u) << "the stored bytes of every record";

    // Only what decodes, under random names.
    fs::create_directory(os / u"Bilder ä");
    r = run({"extract", db, arg(u"Bilder ä")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(contentsOf(os / u"Bilder ä"), (std::multiset<Bytes>{c.png, c.jpeg, c.bmp}));

    // Random names with a manifest.
    fs::create_directory(os / u"Zufall");
    r = run({"extract", db, arg(u"Zufall"), "--names", "random", "--manifest", arg(u"zufall.csv")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(contentsOf(os / u"Zufall"), (std::multiset<Bytes>{c.png, c.jpeg, c.bmp}));
    const std::string randomManifest = readText(os / u"zufall.csv");
    // One header line and three pictures.
    EXPECT_EQ(std::count(randomManifest.begin(), randomManifest.end(), '\n'), 4) << randomManifest;

    // Every record with data, named after it, with a manifest that read each file back.
    fs::create_directory(os / u"Alle Ω");
    r = run({"extract", db, arg(u"Alle Ω"), "--all", "--names", "entry", "--manifest", arg(u"manifest.csv")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(contentsOf(os / u"Alle Ω"), (std::multiset<Bytes>{c.png, c.jpeg, c.bmp, c.broken}));
    // The name is made of the cache's name, the record's index 1, its hash and the ending for its
    // kind.
    EXPECT_EQ(test::ReadFile(os / u"Alle Ω" / u"thumbcache_96_1_bbbbbbbbaaaaaaaa.jpg"), c.jpeg);
    const std::string m = readText(os / u"manifest.csv");
    // One header line and the four records with data; the empty record gets no line.
    EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 5) << m;
    std::size_t verified = 0;
    // Searching on from at + 1 also finds a match that shares its comma with the one before.
    for (std::size_t at = m.find(",true,"); at != std::string::npos; at = m.find(",true,", at + 1))
        ++verified;
    EXPECT_EQ(verified, 4u) << m;

    // The search index: Windows.db through the SQLite compiled in, named and found here.
    writeWindowsDb(folder / u"Windows.db");
    const std::string index = arg(u"Windows.db");
    r = run({"search-index", index});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("bbbbbbbbaaaaaaaa,7," + kIndexedPath), std::string::npos) << r.out;
    r = run({"report", db, "--format", "csv", "--search-index", index});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The date and the size come from the two blobs. The cells left empty belong to properties the
    // fixture did not store.
    EXPECT_NE(r.out.find("," + kIndexedPath + ",2021-03-04T05:06:07.1234567Z,,,4096,,"), std::string::npos) << r.out;
    r = run({"report", utf8(folder), "--format", "csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The notice goes to the error stream, so the CSV on standard output stays free of it.
    EXPECT_NE(r.err.find("Suchindex im Ordner gefunden und verwendet"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("," + kIndexedPath + ","), std::string::npos) << r.out;
}

class WindowsCli : public ::testing::Test {
protected:
    // The order of the two members matters: the temporary folder setting takes its path from dir,
    // and it ends before dir does.
    test::TScratchDir dir;
    test::TScopedTempDir tmpEnv{dir.path()};
};

TEST_F(WindowsCli, EveryCommandOnNamesOutsideTheAnsiCodePage) { everyCommandIn(dir / u"Fall Müller Ω 東京"); }

// The private copy SQLite opens lies in a temporary folder named outside the ANSI code
// page (a user named so): the name reaches SQLite whole, and the copy is gone afterwards.
TEST_F(WindowsCli, TheSearchIndexIsReadFromATemporaryFolderOutsideTheAnsiCodePage) {
    const fs::path tmp = dir / u"Temp Jörg Ω 東京";
    fs::create_directories(tmp);
    // Written before the temporary folder is switched, because writeWindowsDb itself works in the
    // current one and SQLite's narrow name must suffice there. It also leaves tmp empty for the
    // check at the end.
    writeWindowsDb(dir / u"Windows.db");
    TRun r;
    {
        const test::TScopedTempDir scoped(tmp);
        r = run({"search-index", utf8(dir / u"Windows.db")});
    }
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find(kIndexedPath), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(tmp)) << "the copy is wiped and its folder removed";
}

TEST_F(WindowsCli, EveryCommandOnPathsPast260Characters) {
    // The three parts add 284 characters with their separators, and each stays below the 255
    // allowed for a single name. The scratch path supplies the rest, which the assertion confirms.
    const fs::path folder =
        dir / std::u16string(120, u'a') / std::u16string(120, u'b') / (std::u16string(40, u'c') + u"Ω");
    ASSERT_GT(folder.native().size(), 300u);
    everyCommandIn(folder);
}

// A UNC folder the test may write to; CI maps one under wine (ORV_TEST_UNC_ROOT).
TEST_F(WindowsCli, EveryCommandOnAUncPath) {
    const wchar_t* root = _wgetenv(L"ORV_TEST_UNC_ROOT");
    if (!root || !*root)
        GTEST_SKIP() << "ORV_TEST_UNC_ROOT names no UNC folder";
    const fs::path base(root);
    ASSERT_EQ(base.native().rfind(L"\\\\", 0), 0u) << "not a UNC path";
    // The scratch folder's own name makes this one distinct on the share. It lies outside the
    // scratch folder, so the test has to remove it itself.
    const fs::path folder = base / (u"orvanta-" + dir.path().filename().u16string() + u" ä");
    everyCommandIn(folder);
    // A second pass deeper in the same folder joins both conditions: a UNC path that is also past
    // 260 characters.
    everyCommandIn(folder / std::u16string(150, u'u') / std::u16string(100, u'v'));
    // A failed ASSERT leaves only everyCommandIn, so the removal still runs. With an error code it
    // does not throw if something cannot be deleted.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

#ifdef ORVANTA_CLI_EXE
// The program itself: arguments read as UTF-16, output written byte for byte.
TRun runExe(const std::wstring& arguments, const fs::path& scratch) {
    const fs::path outFile = scratch / L"stdout.bin";
    const fs::path errFile = scratch / L"stderr.bin";
    // The child can write to the two files only if their handles are inheritable and
    // CreateProcessW is told to pass handles on; both are needed.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = ::CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = ::CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_NE(err, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    // With this flag all three standard handles are taken from the structure, so the input has to
    // be filled in too.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const fs::path exe = fs::path(ORVANTA_CLI_EXE).make_preferred();
    // CreateProcessW may write into the command line, so it needs a buffer of its own. The
    // program's path is quoted for its spaces; callers quote their own arguments.
    std::wstring commandLine = L"\"" + exe.native() + L"\" " + arguments;
    // Stays 999 if the program does not start, which no test expects. After the two minute wait
    // runs out, the code is STILL_ACTIVE (259), which fails as well.
    DWORD code = 999;
    if (::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        ::WaitForSingleObject(pi.hProcess, 120000);
        ::GetExitCodeProcess(pi.hProcess, &code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << utf8(exe) << ": " << ::GetLastError();
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    // Read after the wait and after both handles are closed, so everything the program wrote is
    // there.
    return {static_cast<int>(code), readText(outFile), readText(errFile)};
}

TEST_F(WindowsCli, TheProgramTakesWideArgumentsAndWritesBareBytes) {
    const TCase c;
    const fs::path folder = dir / u"Fall Müller Ω 東京";
    fs::create_directories(folder);
    const fs::path db = folder / u"thumbcache_96.db";
    test::WriteFile(db, c.cache);

    const TRun r = runExe(L"report \"" + db.native() + L"\" --format csv", dir.path());
    ASSERT_EQ(r.rc, 0) << r.err;
    // Found at position 0, so nothing, not even a byte order mark, precedes the header.
    EXPECT_EQ(r.out.rfind("file,image,volume,user,record,", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(utf8(db)), std::string::npos) << "the name arrives whole, as UTF-8";
    // A stream in text mode would turn the line feed of each CRLF into another CRLF and so leave
    // two carriage returns in a row.
    EXPECT_EQ(r.out.find("\r\r\n"), std::string::npos) << "no line end translated";

    const TRun help = runExe(L"--help", dir.path());
    EXPECT_EQ(help.rc, 0);
    EXPECT_NE(help.out.find("orvanta-cli extract"), std::string::npos);
    // The help ends its lines with a bare line feed, so a single carriage return would show a
    // translation.
    EXPECT_EQ(help.out.find('\r'), std::string::npos);
    // Both index kinds are read here as on Linux: the help has the command and no note against it.
    EXPECT_EQ(help.out.find("search-index und --search-index nicht"), std::string::npos);
    EXPECT_NE(help.out.find("orvanta-cli search-index DATEI"), std::string::npos);
    EXPECT_EQ(help.out.find("noch kein Windows.edb"), std::string::npos);

    const TRun missing = runExe(L"info \"" + (folder / u"fehlt ö.db").native() + L"\"", dir.path());
    // A missing file is an ordinary failure: exit code 1 and the name, as UTF-8, on the error
    // stream.
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("fehlt ö.db"), std::string::npos) << missing.err;
}
#endif

} // namespace
} // namespace orv
