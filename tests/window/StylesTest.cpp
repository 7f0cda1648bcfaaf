// The styles as every skin takes them: style files found beside the program (Unicode
// names included), the first of a name counting, colours as the file wrote them.
#include "Styles.h"

#include "CacheWriter.h"

#include <fstream>

#include <gtest/gtest.h>

namespace orv {
namespace {

// A complete small style whose name and window colour can be swapped, so each file below differs
// from the others in just what its case needs.
std::string styleText(const std::string& name, const std::string& window = "#102030") {
    return "[Orvanta Style]\nFormat=1\nName=" + name + "\n[Palette]\nWindow=" + window +
           "\nWindowText=#FFFFFF\nBase=#000000\nText=#FFFFFF\nButton=#202020\nButtonText=#FFFFFF\n"
           "Highlight=#0078D7\nHighlightedText=#80FFFFFF\n[Colors]\nscButtonNormal=#202020\n"
           "scToolBarGradientBase=#111111\nscToolBarGradientEnd=#222222\n";
}

// Makes the parent folders first, since ofstream does not. Binary mode keeps the line ends as
// given, also on Windows.
void write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The files are written out of name order. Alpha from A.vsf and alpha from b.VSF are one name, and
// A.vsf comes first, so its #102030 stays and not #FF0000. e.txt fails on its extension, and sub
// is not searched.
TEST(Styles, ThemeFilesRegisterInNameOrderAndTheFirstOfANameStays) {
    test::TScratchDir dir;
    const std::filesystem::path themes = dir / "Themes";
    write(themes / u8"Ärger.vsf", styleText("Zeta"));
    write(themes / "b.VSF", styleText("alpha", "#FF0000"));
    write(themes / "A.vsf", styleText("Alpha"));
    write(themes / "c.vsf", styleText("windows10 dark"));
    write(themes / "d.vsf", styleText("Bad", "red"));
    write(themes / "e.txt", styleText("Text"));
    write(themes / "sub" / "f.vsf", styleText("Nested"));

    TStyleRegistry styles;
    styles.LoadThemes(dir.path());
    std::vector<std::string> names;
    for (const TStyleSheet& s : styles.Styles())
        names.push_back(s.Name);
    EXPECT_EQ(names, (std::vector<std::string>{styles::BuiltInName, "Alpha", "Zeta"}));
    const TStyleSheet* alpha = styles.Find("ALPHA");
    ASSERT_NE(alpha, nullptr);
    // Roles are found in any case as well. Six digits get full opacity, so #102030 reads as
    // 0xFF102030; eight digits bring their own alpha in front.
    EXPECT_EQ(alpha->Role("window"), TRgba(0xFF102030));
    EXPECT_EQ(alpha->Role("HighlightedText"), TRgba(0x80FFFFFF));
    EXPECT_EQ(alpha->Role("Link"), std::nullopt) << "a role left out is the skin's to derive";
    EXPECT_EQ(alpha->Color("scToolBarGradientEnd"), TRgba(0xFF222222));
}

TEST(Styles, TheSharedSettingsNameTheStyle) {
    test::TScratchDir dir;
    const std::filesystem::path ini = styles::IniFilePath(dir.path());
    EXPECT_EQ(styles::ReadName(ini), styles::BuiltInName) << "no file";
    write(ini, "[Settings]\r\nStyle=Sky Light\r\n");
    // The line ends in \r\n and the \r must not stick to the name. No style called Sky Light was
    // loaded, so ReadName returns the name unchecked.
    EXPECT_EQ(styles::ReadName(ini), "Sky Light");
    const TStyleSheet& dark = BuiltInStyleSheet();
    EXPECT_TRUE(dark.Dark);
    EXPECT_EQ(dark.Role("Window"), TRgba(0xFF2B2B2B));
    EXPECT_EQ(dark.Color("scButtonNormal"), TRgba(0xFF3C3C3C));
}

} // namespace
} // namespace orv
