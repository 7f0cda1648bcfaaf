// The settings file as every skin reads and writes it: names without regard to case in
// the scripts they are written in, the file replaced whole where it lives (Unicode
// folders included), its encoding kept.
#include "IniFile.h"

#include "CacheWriter.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Checks TProfileFile against real files: a test writes raw bytes, changes a value through the
// class and then compares the bytes on disk. Both helpers open the file in binary mode, so line
// ends and byte order marks are compared as they are stored. Values are read back through a new
// TProfileFile, which has to take them from the disk and not from the memory of the writing one.
std::string read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stream closes when the function returns, so the bytes are written out before a TProfileFile
// opens the file.
void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

TEST(ProfileFile, NamesCompareWithoutCaseInEveryScript) {
    // × and ÷ lie 0x20 apart, like the Latin-1 capitals and their small letters, but are no case
    // pair; folding by that offset alone would make them equal.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {{"Orvanta", "oRVANTA", true},   {"ÄRGER", "ärger", true},   {"ŁÓDŹ", "łódź", true},
                 {"ΑΘΗΝΑ", "αθηνα", true},       {"МОСКВА", "москва", true}, {"ЁЖ", "ёж", true},
                 {"Orvanta", "Orvanta2", false}, {"ä", "a", false},          {"×", "÷", false},
                 {"日本語", "日本語", true}};
    for (const auto& c : cases)
        EXPECT_EQ(SameProfileName(c.a, c.b), c.same) << c.a << " / " << c.b;

    // With an empty path the text lives in memory, which is enough to show that section and key
    // lookups ignore case but keep ü and u apart.
    TProfileFile ini({});
    ini.SetText("[Prüfung]\nSchlüssel=1\n");
    EXPECT_EQ(ini.ReadInteger("PRÜFUNG", "SCHLÜSSEL", 0), 1);
    EXPECT_FALSE(ini.ReadValue("Prüfung", "Schlussel"));
}

TEST(ProfileFile, ReplacesTheFileWholeInAUnicodeFolder) {
    test::TScratchDir dir;
    const std::filesystem::path folder = dir / u8"Beweise Ä 日本";
    std::filesystem::create_directory(folder);
    const std::filesystem::path p = folder / "Orvanta.ini";
    write(p, "[Orvanta]\r\nColumns=5\r\n");
    TProfileFile ini(p);
    // The lower-case names find the existing line, which keeps its spelling and place; the new key
    // below goes after it with the file's CRLF line end.
    ASSERT_TRUE(ini.WriteInteger("orvanta", "columns", 9));
    ASSERT_TRUE(ini.WriteString("Orvanta", "Standardpath", "C:\\Fälle\\😀"));
    EXPECT_EQ(read(p), "[Orvanta]\r\nColumns=9\r\nStandardpath=C:\\Fälle\\😀\r\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file stays beside it";
    EXPECT_EQ(TProfileFile(p).ReadString("Orvanta", "Standardpath", ""), "C:\\Fälle\\😀");
}

TEST(ProfileFile, KeepsEachEncodingAndReadsOldEightBitFiles) {
    // Latin-1 cannot hold this value, so it survives only if the file is written in a Unicode
    // encoding.
    const std::string value = "D:\\Beweise\\日本語\\Ärger 😀\\";
    const struct {
        const char* name;
        // A std::string with an explicit length, because the UTF-16 text contains zero bytes: 2
        // bytes of mark and 5 characters of 2 bytes make 12.
        std::string bytes;
        // What the file must begin with after the write. It differs from the input for latin1,
        // where the byte E4 becomes C3 A4.
        std::string prefix;
        TProfileFile::TEncoding encoding;
    } cases[] = {
        {"utf8", "[Orvanta]\n", "[Orvanta]\n", TProfileFile::TEncoding::Utf8},
        {"utf8bom", "\xEF\xBB\xBF[Orvanta]\n", "\xEF\xBB\xBF[Orvanta]\n", TProfileFile::TEncoding::Utf8Bom},
        {"utf16", std::string("\xFF\xFE[\0O\0]\0\r\0\n\0", 12), std::string("\xFF\xFE[\0O\0]\0\r\0\n\0", 12),
         TProfileFile::TEncoding::Utf16LeBom},
        {"latin1", "; M\xE4rz\n[Orvanta]\n", "; M\xC3\xA4rz\n", TProfileFile::TEncoding::Utf8},
    };
    for (const auto& c : cases) {
        test::TScratchDir dir;
        const std::filesystem::path p = dir / "Orvanta.ini";
        write(p, c.bytes);
        TProfileFile ini(p);
        EXPECT_EQ(ini.Encoding(), c.encoding) << c.name;
        const char* section = std::string(c.name) == "utf16" ? "O" : "Orvanta";
        ASSERT_TRUE(ini.WriteString(section, "Standardpath", value)) << c.name;
        EXPECT_EQ(read(p).substr(0, c.prefix.size()), c.prefix) << c.name;
        EXPECT_EQ(TProfileFile(p).ReadString(section, "Standardpath", ""), value) << c.name;
    }
}

TEST(ProfileFile, AMissingFileIsNeverCreated) {
    test::TScratchDir dir;
    TProfileFile ini(dir / "missing.ini");
    // There is no file to replace, so the write reports false. The value must not stay in memory
    // either, or later reads would return a setting that was not stored.
    EXPECT_FALSE(ini.WriteString("Orvanta", "Columns", "5"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.ini"));
    EXPECT_EQ(ini.Text(), "") << "the lines in memory stay as on disk";
}

} // namespace
} // namespace orv
