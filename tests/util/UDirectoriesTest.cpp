/*
 * Checks how the folder part is cut out of a program path and how the per-user data folder is
 * chosen and created. GetUserDataFolder has to use the roaming folder, turn to the executable's
 * folder when the roaming one cannot be made, and raise EDirectoryError when something blocks the
 * subfolder itself. Many comparisons use native() text, because fs::path compares element by
 * element and would treat doubled delimiters as equal to single ones.
 */
#include "CacheWriter.h"
#include "TextUtils.h"
#include "UDirectories.h"
#include "UtilTestSupport.h"
#include "VLBaseUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orv {
namespace {

namespace fs = std::filesystem;

fs::path::string_type sep() { return fs::path::string_type(1, fs::path::preferred_separator); }

TEST(GetExeFolderTest, FolderPartWithTrailingDelimiter) {
    EXPECT_EQ(GetExeFolder(fs::path("/opt/orvanta/Orvanta")).native(), fs::path("/opt/orvanta/").native());
    EXPECT_EQ(GetExeFolder(fs::path("dir/sub/x.exe")).native(), fs::path("dir/sub/").native());
    EXPECT_EQ(GetExeFolder(fs::path("dir//x")).native(), fs::path("dir/").native()) << "exactly one delimiter";
    EXPECT_EQ(GetExeFolder(fs::path("Orvanta")), fs::path()) << "no folder part, no delimiter";
    EXPECT_EQ(GetExeFolder(fs::path()), fs::path());
#ifdef _WIN32
    EXPECT_EQ(GetExeFolder(fs::path(L"C:\\Program Files\\\u00c4rger\\Orvanta.exe")).native(),
              std::wstring(L"C:\\Program Files\\\u00c4rger\\"));
    // The delimiter is put after the colon, so a drive-relative name yields the root of that
    // drive.
    EXPECT_EQ(GetExeFolder(fs::path(L"D:Orvanta.exe")).native(), std::wstring(L"D:\\"))
        << "the drive colon ends the folder part";
#endif
}

TEST(GetAppDataFolderTest, SameFolderAsTheRoamingDirWithoutDelimiter) {
    const fs::path f = GetAppDataFolder();
    ASSERT_FALSE(f.empty());
    // The two functions may differ by this one trailing delimiter and nothing else.
    EXPECT_EQ(f.native() + sep(), GetRoamingAppDataDir().native());
}

class UserDataFolderTest : public ::testing::Test {
protected:
    // Declared before cfg, which builds its value from it. Destruction runs in reverse, so the old
    // variable is back before dir goes.
    test::TScratchDir dir;
#ifndef _WIN32
    // The roaming folder is ours to choose on POSIX.
    test::TScopedEnv cfg{"XDG_CONFIG_HOME", (dir / "roaming").string()};
    void SetUp() override { fs::create_directory(dir / "roaming"); }
#endif
    // On Windows the tests work in the real roaming folder, so the random part keeps them away
    // from data that is already there.
    const std::u16string sub = u"VLCorvex8_" + RandomAlphaNumString(8) + u"_\u00e9";
    void TearDown() override {
        // With an error code, a failed removal cannot throw out of TearDown.
        std::error_code ec;
        fs::remove_all(GetAppDataFolder() / sub, ec);
    }
};

TEST_F(UserDataFolderTest, CreatesTheSubFolderInTheRoamingFolder) {
    const fs::path expected = GetAppDataFolder().native() + sep() + fs::path(sub).native() + sep();
    EXPECT_EQ(GetUserDataFolder(dir / "bin" / "Orvanta", sub).native(), expected.native());
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(GetUserDataFolder(dir / "bin" / "Orvanta", sub), expected) << "an existing folder is fine";
    // An empty subfolder stands for the roaming folder itself, still with its trailing delimiter.
    EXPECT_EQ(GetUserDataFolder(dir / "bin" / "Orvanta", fs::path()).native(), GetRoamingAppDataDir().native());
}

#ifndef _WIN32
// A fresh account has no configuration folder yet: it is made (owner only), and the
// executable's folder (/usr/bin when installed) stays untouched.
TEST_F(UserDataFolderTest, MissingConfigurationFolderIsCreatedNotTheExecutablesFolder) {
    // Overrides the fixture's value until the test ends. Neither home nor .config exists yet, so
    // both levels have to be made as well as VLCorvex8.
    const test::TScopedEnv missing("XDG_CONFIG_HOME", (dir / "home/.config").string());
    const fs::path exe = dir / "bin" / "orvanta";
    fs::create_directory(dir / "bin");
    EXPECT_EQ(GetUserDataFolder(exe, "VLCorvex8"), dir / "home/.config/VLCorvex8/");
    EXPECT_TRUE(fs::is_directory(dir / "home/.config/VLCorvex8"));
    EXPECT_EQ(fs::status(dir / "home/.config").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir / "bin"));
}

TEST_F(UserDataFolderTest, FallsBackToTheExecutablesFolder) {
    // A configuration folder that cannot be made (a file stands in its way).
    test::WriteFile(dir / "file", test::Bytes{1});
    const test::TScopedEnv missing("XDG_CONFIG_HOME", (dir / "file/cfg").string());
    const fs::path exe = dir / u"b\u00efn" / "Orvanta";
    // The bïn folder is missing too and the subfolder has two levels, so three folders must be
    // created.
    const fs::path got = GetUserDataFolder(exe, "VLCorvex8/deeper");
    EXPECT_EQ(got, dir / u"b\u00efn/VLCorvex8/deeper/");
    EXPECT_TRUE(fs::is_directory(got)) << "created with all missing parents";
}
#endif

TEST_F(UserDataFolderTest, RaisesTheGermanMessageWhenItCannotBeCreated) {
    // A file where a parent folder would have to be: no one can create the folder.
    fs::create_directories(GetAppDataFolder() / sub);
    test::WriteFile(GetAppDataFolder() / sub / "file", test::Bytes{1});
    // The roaming folder itself is usable here and only the part below it is blocked by a file.
    // That must raise the error rather than switch to the executable's folder, and the message has
    // to name the full roaming path.
    const fs::path blocked = fs::path(sub) / "file" / "VLCorvex8";
    const fs::path expected = GetAppDataFolder().native() + sep() + blocked.native() + sep();
    try {
        GetUserDataFolder(dir / "Orvanta", blocked);
        FAIL() << "no error raised";
    } catch (const EDirectoryError& e) {
        EXPECT_EQ(e.Text(), std::u16string(u"Beenden Sie bitte die Anwendung. Sie ben\u00f6tigen Schreibrechte im "
                                           u"Verzeichnis: ") +
                                expected.u16string());
        EXPECT_EQ(std::string(e.what()), Utf16ToUtf8(e.Text()));
    }
}

} // namespace
} // namespace orv
