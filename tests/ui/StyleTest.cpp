// Styles: the built-in one, style files of "Themes", the name from the shared settings.
#include "TStyleManager.h"

#include "CacheWriter.h"
#include "UiPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Puts together a style file with one part open to change, so a file that must be refused differs
// from an accepted one in that part alone. The window text goes in unchecked, and extra lands
// between [Palette] and [Colors].
QByteArray styleText(const char* name, const char* window = "#102030", const char* extra = "") {
    return QByteArray("[Orvanta Style]\nFormat=1\nName=") + name + "\n[Palette]\nWindow=" + window +
           "\nWindowText=#FFFFFF\nBase=#000000\nText=#FFFFFF\nButton=#202020\nButtonText=#FFFFFF\n"
           "Highlight=#0078D7\nHighlightedText=#FFFFFF\n" +
           extra + "[Colors]\nscButtonNormal=#202020\nscToolBarGradientBase=#111111\nscToolBarGradientEnd=#222222\n";
}

// The parent folder is made first, since QFile creates none. A failed ASSERT leaves only this
// function: the calling test is marked as failed but runs on.
void write(const QString& p, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The registered styles and the application's palette outlive a test, so the registry is reset on
// both sides of each one. Afterwards the built-in style is applied too, because a reset alone need
// not undo a palette that a test has set.
class Styles : public ::testing::Test {
protected:
    test::TScratchDir dir;
    // Initialised from dir, which therefore has to be declared before it.
    QString exe = ToQString(dir.path());
    void SetUp() override { TStyleManager::ResetForTesting(); }
    void TearDown() override {
        TStyleManager::ResetForTesting();
        ApplyStartupStyle(BuiltInStyleName);
    }
};

TEST_F(Styles, ThemesFolderRegistersValidFilesOnceAndSkipsTheRest) {
    write(exe + "/Themes/a.vsf", styleText("Alpha"));
    write(exe + "/Themes/b.vsf", "not a style at all");
    write(exe + "/Themes/c.vsf", styleText("alpha", "#FF0000")); // same name: first one stays
    write(exe + "/Themes/d.vsf", styleText("Windows10 Dark"));   // the built-in name
    write(exe + "/Themes/e.vsf", styleText("Bad", "red"));       // colour not in #RRGGBB
    // Renaming the key leaves the file without one of its colours, which is enough to have it
    // skipped.
    write(exe + "/Themes/f.vsf", styleText("Short", "#102030", "").replace("scToolBarGradientEnd", "x"));
    write(exe + "/Themes/sub/g.vsf", styleText("Nested"));
    write(exe + "/Themes/h.txt", styleText("Text"));
    write(exe + "/Themes/i.vsf", styleText("Beta"));
    LoadThemeStyles(exe);
    // The built-in name leads, then the names follow in file order: a.vsf before i.vsf. The
    // subfolder and the .txt file add nothing.
    EXPECT_EQ(TStyleManager::StyleNames(), (QStringList{"Windows10 Dark", "Alpha", "Beta"}));
    ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Alpha")));
    // #102030 is the colour in a.vsf; if c.vsf had replaced it, this would be #FF0000.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(TStyleManager::ActiveStyle().Color(QStringLiteral("scToolBarGradientEnd")), QColor(0x22, 0x22, 0x22));
}

// Installed, the program lies in <prefix>/bin and its styles in <prefix>/share/orvanta;
// a "Themes" folder beside the executable still comes first.
TEST_F(Styles, InstalledThemesFolderIsReadAfterThePortableOne) {
    const QString bin = exe + QStringLiteral("/usr/bin");
    write(exe + "/usr/share/orvanta/Themes/a.vsf", styleText("Alpha", "#FF0000"));
    write(exe + "/usr/share/orvanta/Themes/g.vsf", styleText("Gamma"));
    // The bin folder itself does not exist yet, as only files under usr/share were written. The
    // installed styles must be found all the same.
    LoadThemeStyles(bin);
    EXPECT_EQ(TStyleManager::StyleNames(), (QStringList{"Windows10 Dark", "Alpha", "Gamma"})) << "installed only";

    // Without this reset the installed Alpha would still be registered and, as the first of its
    // name, keep the portable one out.
    TStyleManager::ResetForTesting();
    write(bin + "/Themes/a.vsf", styleText("Alpha", "#102030"));
    LoadThemeStyles(bin + u'/');
    EXPECT_EQ(TStyleManager::StyleNames(), (QStringList{"Windows10 Dark", "Alpha", "Gamma"}));
    ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Alpha")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30)) << "the portable file wins";
}

TEST_F(Styles, NoThemesFolderLeavesTheBuiltInStyle) {
    LoadThemeStyles(exe);
    EXPECT_EQ(TStyleManager::StyleNames(), QStringList{BuiltInStyleName});
    EXPECT_EQ(ApplyStartupStyle(ReadStyleName(StyleIniFilePath(exe))), BuiltInStyleName);
}

TEST_F(Styles, StyleNameComesFromTheSharedSettingsElseTheBuiltInOne) {
    write(exe + "/Themes/a.vsf", styleText("Alpha"));
    LoadThemeStyles(exe);
    const QString ini = StyleIniFilePath(exe);
    EXPECT_EQ(ini, exe + QStringLiteral("/VLCorvex8/Corvex.ini"));
    EXPECT_EQ(StyleIniFilePath({}), QStringLiteral("/VLCorvex8/Corvex.ini"));

    const struct {
        const char* content; // nullptr: no file
        const char* expectActive;
    } cases[] = {
        {nullptr, "Windows10 Dark"},
        {"[Settings]\r\nStyle=Alpha\r\n", "Alpha"},
        {"[settings]\nstyle=alpha\n", "Alpha"},
        {"[Settings]\nStyle=Glow Unknown\n", "Windows10 Dark"},
        {"[Settings]\nOther=1\n", "Windows10 Dark"},
    };
    // The cases share one registry and run in order, so "Glow Unknown" is applied while Alpha is
    // active and must still give the built-in name.
    for (const auto& c : cases) {
        QFile::remove(ini);
        if (c.content)
            write(ini, c.content);
        EXPECT_EQ(ApplyStartupStyle(ReadStyleName(ini)), QString::fromLatin1(c.expectActive))
            << (c.content ? c.content : "(no file)");
    }
}

TEST_F(Styles, ShippedStyleFilesAreValidAndOfferLightAndDark) {
    LoadThemeStyles(QStringLiteral(ORVANTA_THEMES_DIR "/.."));
    const QStringList names = TStyleManager::StyleNames();
    const QStringList files = QDir(QStringLiteral(ORVANTA_THEMES_DIR)).entryList({"*.vsf"}, QDir::Files);
    // A refused file, or two files with the same name, would make the list too short.
    EXPECT_EQ(names.size(), files.size() + 1) << names.join(", ").toStdString();
    bool light = false, dark = false;
    for (const QString& n : names) {
        ASSERT_TRUE(TStyleManager::TrySetStyle(n));
        // Lightness runs from 0 to 255. A window of #102030 has (16 + 48) / 2 = 32, so it counts
        // as dark and lies 223 away from white text.
        const QPalette& p = TStyleManager::ActiveStyle().Palette;
        (p.color(QPalette::Window).lightness() > 128 ? light : dark) = true;
        // Text must stand out from its ground.
        EXPECT_GT(std::abs(p.color(QPalette::Window).lightness() - p.color(QPalette::WindowText).lightness()), 100)
            << n.toStdString();
        EXPECT_GT(std::abs(p.color(QPalette::Base).lightness() - p.color(QPalette::Text).lightness()), 100)
            << n.toStdString();
    }
    EXPECT_TRUE(light);
    EXPECT_TRUE(dark);
}

} // namespace
} // namespace orv
