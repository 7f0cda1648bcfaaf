// The settings file's rules without a window: how values read, what a close writes and
// where the file lives.
#include "Settings.h"

#include "CacheWriter.h"

#include <gtest/gtest.h>

#include <map>

namespace orv::test {
namespace {

// Each case starts from the same values and changes what its keys name. An absent key and an empty
// value differ: without Standardpath "/start" stays, with an empty one the path becomes empty.
TEST(Settings, ValuesReadAsTheFileGivesThem) {
    struct Case {
        std::map<std::string, std::string> file;
        // The cases that leave out the last two members get their defaults. The Details cases
        // spell them out: the pane's state, then whether the file named the key.
        TWindowSettings want; // from the start values {"/start", false, 5}
    };
    // Columns is brought into the range 3 to 10, so 20 reads as 10 and 1 as 3, while "abc" keeps
    // the 5. For NoAutoload a number other than 0 means true, even -4, and a word keeps the start
    // value. "nein" leaves Details false but still records that the key was there.
    const Case cases[] = {
        {{}, {"/start", false, 5}},
        {{{"Columns", "20"}}, {"/start", false, 10}},
        {{{"Columns", "1"}}, {"/start", false, 3}},
        {{{"Columns", "abc"}}, {"/start", false, 5}},
        {{{"Columns", " 7 "}}, {"/start", false, 7}},
        {{{"NoAutoload", "1"}}, {"/start", true, 5}},
        {{{"NoAutoload", "-4"}}, {"/start", true, 5}},
        {{{"NoAutoload", "0"}}, {"/start", false, 5}},
        {{{"NoAutoload", "ja"}}, {"/start", false, 5}},
        {{{"Standardpath", ""}}, {"", false, 5}},
        {{{"Standardpath", "/cases/out/"}, {"NoAutoload", "1"}, {"Columns", "8"}}, {"/cases/out/", true, 8}},
        {{{"Details", "0"}}, {"/start", false, 5, false, true}},
        {{{"Details", "1"}}, {"/start", false, 5, true, true}},
        {{{"Details", "nein"}}, {"/start", false, 5, false, true}},
    };
    for (const Case& c : cases) {
        // The settings reach ApplySettings through a lookup function, so a map can stand in for
        // the file. nullopt is the answer for a key that is not in it.
        const TWindowSettings got = ApplySettings({"/start", false, 5}, [&](const std::string& key) {
            const auto it = c.file.find(key);
            return it == c.file.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        EXPECT_EQ(got, c.want) << testing::PrintToString(c.file);
    }
}

TEST(Settings, WholeNumbersAsTheFileWritesThem) {
    EXPECT_EQ(IniInteger("12"), 12);
    EXPECT_EQ(IniInteger(" +3\t"), 3);
    EXPECT_EQ(IniInteger("-2"), -2);
    // Blanks around a number are accepted above, but not between digits. 99999999999 is more than
    // 32 bits hold and must give no value instead of a cut-off one.
    for (const char* bad : {"", " ", "1x", "0x10", "99999999999", "1 2"})
        EXPECT_FALSE(IniInteger(bad)) << bad;
}

TEST(Settings, ACloseWritesTheThreeKeysInOrder) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The vectors are compared whole, so neither another order nor an extra Details pair would
    // pass while the pane is neither shown nor named.
    EXPECT_EQ(SettingsToWrite({"/out/", true, 9}),
              (Pairs{{"Standardpath", "/out/"}, {"NoAutoload", "1"}, {"Columns", "9"}}));
    EXPECT_EQ(SettingsToWrite({}), (Pairs{{"Standardpath", ""}, {"NoAutoload", "0"}, {"Columns", "5"}}));
    // The details pane's state: written once shown, or once the file names it.
    TWindowSettings shown;
    shown.Details = true;
    // back() also pins the place of the key: Details follows the three others.
    EXPECT_EQ(SettingsToWrite(shown).back(), (std::pair<std::string, std::string>{"Details", "1"}));
    TWindowSettings named;
    // Details itself stays false here; that the file named the key is enough to have "0" written.
    named.DetailsInFile = true;
    EXPECT_EQ(SettingsToWrite(named).back(), (std::pair<std::string, std::string>{"Details", "0"}));
    // The flag adds the reason in brackets. An ini value ends with its line, so a path with a line
    // break cannot be kept in one.
    EXPECT_EQ(SettingsWriteError("/c/Orvanta.ini", true),
              "Die Einstellungen konnten nicht gespeichert werden: /c/Orvanta.ini (der Speicherpfad enthält einen "
              "Zeilenumbruch)");
}

TEST(Settings, PortableBesideTheProgramElseTheUserDataFolder) {
    TScratchDir dir;
    int asked = 0;
    // The user-data folder is passed as a function, so that it is looked up on demand. The counter
    // shows whether that happened.
    const auto userData = [&] {
        ++asked;
        return dir / "data";
    };
    const TSettingsPlace installed = SettingsPlace(dir.path(), userData);
    EXPECT_FALSE(installed.Portable);
    EXPECT_EQ(installed.Folder, dir / "data");
    EXPECT_EQ(asked, 1);

    // An empty Orvanta.ini is enough: its presence beside the program decides, not what it says.
    WriteFile(dir / "Orvanta.ini", {});
    const TSettingsPlace portable = SettingsPlace(dir.path(), userData);
    EXPECT_TRUE(portable.Portable);
    EXPECT_EQ(portable.Folder, dir.path());
    EXPECT_EQ(asked, 1) << "no user-data folder is made in portable use";
}

// In these calls the second argument, whether somebody else holds the lock, decides alone; failing
// to get the lock does not make an instance the second one.
TEST(Settings, TheFirstInstanceIsTheOneNobodyElseHolds) {
    EXPECT_TRUE(IsFirstInstance(true, false));
    EXPECT_TRUE(IsFirstInstance(false, false)) << "no lock to be had, but nobody holds it";
    EXPECT_FALSE(IsFirstInstance(false, true));
}

TEST(Settings, TheListStartsOnTheNamedFolderElseExplorersElseTheNamedFilesFolder) {
    TScratchDir dir;
    const std::filesystem::path appData = dir / "AppData";
    const std::filesystem::path explorer = appData / "Microsoft" / "Windows" / "Explorer";
    const std::filesystem::path evidence = dir / "Fall 1";
    std::filesystem::create_directories(evidence);
    // This file is not created. Its folder is taken from the path, so the name alone is enough.
    const std::filesystem::path file = evidence / "thumbcache_256.db";
    const std::filesystem::path noAppData = dir / "none";
    // The rows follow the order of precedence: the folder given on the command line, Explorer's if
    // it exists, the named file's, then Explorer's although it is missing, and an empty path at
    // last. In the first row "sub" does not exist, so "sub/.." has to be resolved from the path's
    // text.
    const struct {
        const char* what;
        bool explorerExists;
        std::filesystem::path appData, cacheDir, named, expect;
    } cases[] = {
        {"-cachedir= wins", true, appData, evidence / "sub" / "..", file, evidence},
        {"the Explorer folder", true, appData, {}, file, explorer},
        {"a named file's folder where Explorer's is missing", false, appData, {}, file, evidence},
        {"no local application data", false, {}, {}, file, evidence},
        {"Explorer's missing folder, nothing else known",
         false,
         noAppData,
         {},
         {},
         noAppData / "Microsoft" / "Windows" / "Explorer"},
        {"nothing known", false, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The rows share one scratch folder, and an earlier row may have made the Explorer folder.
        // Without the removal, a row that expects it missing would find it.
        std::filesystem::remove_all(explorer);
        if (c.explorerExists)
            std::filesystem::create_directories(explorer);
        EXPECT_EQ(StartCacheFolder(c.appData, c.cacheDir, c.named), c.expect) << c.what;
    }
}

} // namespace
} // namespace orv::test
