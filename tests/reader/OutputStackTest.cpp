// The output stack every writer shares: names, the create, the read-back check, the
// manifest row and the JSON escapes.
#include "CacheWriter.h"
#include "OutputStack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

TEST(OutputStack, JsonEscapesPlainAndForAScriptBlock) {
    struct TCase {
        std::string in, plain, script;
    };
    const TCase cases[] = {
        {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"\x01\x7F\n", R"("\u0001\u007f\n")", R"("\u0001\u007f\n")"},
        {"</script><!--&", R"("</script><!--&")", R"("\u003c/script\u003e\u003c!--\u0026")"},
        {"x\u2028y\u2029", "\"x\u2028y\u2029\"", R"("x\u2028y\u2029")"},
        {"\u202Egpj.exe", "\"\u202Egpj.exe\"", R"("\u202egpj.exe")"},
        {"\u2067\u0085", "\"\u2067\u0085\"", R"("\u2067\u0085")"},
        {"\u00e4\u20ac", "\"\u00e4\u20ac\"", "\"\u00e4\u20ac\""}, // other text stays as it is
    };
    for (const auto& c : cases) {
        std::string plain, script;
        out::AppendJsonString(plain, c.in);
        out::AppendJsonString(script, c.in, true);
        EXPECT_EQ(plain, c.plain) << c.in;
        EXPECT_EQ(script, c.script) << c.in;
    }
}

// A prefix is built from the number given to Take, and repeated until the stem is free. The second
// thumbcache_256 with number 2 gets "2-", and the third, also with 2, finds that taken and gets
// "2-2-". After Release the same "2-2-" is handed out again instead of a longer one.
TEST(OutputStack, EntryPrefixesKeepStemsApartWithoutCaseAndReleaseUnusedOnes) {
    out::TEntryPrefixes p;
    EXPECT_EQ(p.Take("a/thumbcache_256.db", 1), "");
    EXPECT_EQ(p.Take("b/THUMBCACHE_256.db", 2), "2-");
    EXPECT_EQ(p.Take("c/thumbcache_256.db", 2), "2-2-");
    // Another stem needs no prefix, whatever its number.
    EXPECT_EQ(p.Take("d/thumbcache_96.db", 3), "");
    p.Release("c/thumbcache_256.db", "2-2-");
    EXPECT_EQ(p.Take("e/thumbcache_256.db", 2), "2-2-");
    // The umlaut and the space become one underscore each, and 0xAB is padded to 16 hex digits.
    EXPECT_EQ(out::EntryName(std::filesystem::path(u"x/th\u00fcmb cache.db"), 7, 0xAB, ""),
              "th_mb_cache_7_00000000000000ab.bin");
}

TEST(OutputStack, CreatesNewPrivateFilesOnlyAndChecksWhatIsThere) {
    test::TScratchDir dir;
    const out::TOutputFolder folder(dir.path());
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};

    // The ending .jpg follows from the content, which starts with FF D8; the caller passes no
    // name.
    const std::string name = folder.WriteRandom(jpeg);
    EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9]{12}\\.jpg"))) << name;
    std::vector<std::uint8_t> buf;
    // No value means the file matches; otherwise Check returns the reason as text.
    EXPECT_EQ(folder.Check(name, jpeg, buf), std::nullopt);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

    // A taken name is never replaced.
    try {
        folder.Write(name, Bytes{1});
        ADD_FAILURE() << "replaced " << name;
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
    }
    EXPECT_EQ(test::ReadFile(dir / name), jpeg);

    // The check reads what is there now: changed, shorter or longer bytes all fail it.
    const struct {
        // The first content has the right length and differs in its last byte, so it takes the
        // hash to notice it. The other two, 2 and 8 bytes instead of 7, are told apart by length.
        Bytes now;
        const char* why;
    } changed[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 4}, "zurückgelesen mit anderem SHA-256"},
        {{0xFF, 0xD8}, "zurückgelesen: 2 statt 7 Bytes"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 0}, "zurückgelesen: mehr als 7 Bytes"},
    };
    for (const auto& c : changed) {
        fs::remove(dir / name);
        test::WriteFile(dir / name, c.now);
        EXPECT_EQ(folder.Check(name, jpeg, buf), std::optional<std::string>(c.why));
    }
    // With the file gone, Check must still return a reason; its wording is left open here.
    fs::remove(dir / name);
    EXPECT_NE(folder.Check(name, jpeg, buf), std::nullopt);
}

// The path with a comma is put in quotes, and a quote inside a field is doubled. The entry number
// is not set yet, which leaves the empty field between 3 and 24.
TEST(OutputStack, ManifestRowQuotesAndDefusesTextFields) {
    out::TManifestRow r;
    r.savedName = "thumbcache_256_3_00000000000000ff.png";
    r.file = "C:\\a,b\\thumbcache_256.db";
    r.record = 3;
    r.offset = 24;
    r.dataOffset = 112;
    r.hash = 0xFF;
    // Spreadsheet programs take a leading = for a formula. With the last argument true, the row
    // puts an apostrophe before it; with false the text stays as it is.
    r.identifier = "=cmd|'/c calc'!A1";
    r.dataSize = 5;
    r.sha256 = "ab";
    r.verified = true;
    r.path = "C:\\x\"y\".jpg";
    std::string plain, safe;
    out::AppendManifestRow(plain, r, false);
    out::AppendManifestRow(safe, r, true);
    EXPECT_EQ(plain, "thumbcache_256_3_00000000000000ff.png,\"C:\\a,b\\thumbcache_256.db\",3,,24,112,"
                     "00000000000000ff,=cmd|'/c calc'!A1,5,ab,true,\"C:\\x\"\"y\"\".jpg\",,,,,\r\n");
    EXPECT_NE(safe.find(",'=cmd|'/c calc'!A1,"), std::string::npos) << safe;
    // Zero is a value and is written as 0; just an unset entry leaves the field empty.
    r.entry = 0;
    // AppendManifestRow adds to the string, so the row before has to be cleared away.
    plain.clear();
    out::AppendManifestRow(plain, r, false);
    EXPECT_NE(plain.find(",3,0,24,"), std::string::npos) << plain;

    // The index's dates and size after the path, each field on its own.
    r.pathModified = 132593079671234567ull; // 2021-03-04T05:06:07.1234567Z
    // The times count steps of 100 ns, so the last seven digits are the fraction: 1234567 above,
    // 0000000 here. The field between the two times is not set and stays empty, and a size of 0 is
    // written out.
    r.pathAccessed = 132593079670000000ull;
    r.pathSize = 0;
    plain.clear();
    out::AppendManifestRow(plain, r, false);
    EXPECT_NE(plain.find(".jpg\",2021-03-04T05:06:07.1234567Z,,2021-03-04T05:06:07.0000000Z,0,\r\n"), std::string::npos)
        << plain;
}

} // namespace
} // namespace orv
