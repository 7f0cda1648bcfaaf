/*
 * Pins down the base utilities with tables of cases and with answers taken from the platform: size
 * texts, command line splitting and lookup, random names, known folders, the temporary folder and
 * file sizes. Several of these functions depend on process-wide state, namely environment
 * variables and the command line. The tests override that state through scoped objects or a
 * fixture that resets it, so no case leaks into the next. Non-ASCII text runs through many cases
 * to catch lossy conversions.
 */
#include "CacheWriter.h"
#include "TextUtils.h"
#include "UtilTestSupport.h"
#include "VLBaseUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <vector>

namespace orv {
namespace {

namespace fs = std::filesystem;

// ---- FormatByteSize ---------------------------------------------------------------

struct SizeCase {
    std::int64_t size;
    // When true, a value that has reached 1000 moves to the next unit although units are 1024
    // apart: 1000 B becomes 1000 / 1024 = 0.98 KB. When false, 1000 stays in its unit and is shown
    // as 1000.00 B.
    bool preferNext;
    const char16_t* text; // with "." as the decimal separator
};

// The cases sit on both sides of each step. 1023999 / 1024 is 999.999, still below 1000, so it
// stays in KB and only rounding shows 1000.00. One byte more gives exactly 1000 KB and moves on to
// 0.98 MB. The largest 64-bit value is just under 2^63, and divided by 2^60 it rounds to 8.00 EB.
const SizeCase kSizeCases[] = {
    {0, true, u"0.00 B"},
    {999, true, u"999.00 B"},
    {1000, true, u"0.98 KB"},
    {1023, true, u"1.00 KB"},
    {1024, true, u"1.00 KB"},
    {1536, true, u"1.50 KB"},
    {1000000, true, u"976.56 KB"},
    {1023999, true, u"1000.00 KB"}, // the move is decided before rounding
    {1024000, true, u"0.98 MB"},
    {1024LL * 1024 * 1024 * 1024 * 1024 * 1000, true, u"0.98 EB"},
    {std::numeric_limits<std::int64_t>::max(), true, u"8.00 EB"}, // no unit beyond EB
    {1000, false, u"1000.00 B"},
    {1024000, false, u"1000.00 KB"},
    {-5, true, u"-5.00 B"},
};

// Sets the user's numeric locale for the test where the environment decides it.
class FormatByteSizeTest : public ::testing::Test {
protected:
#ifndef _WIN32
    // LC_ALL outranks LC_NUMERIC and LANG, so the result does not depend on how the machine is set
    // up. C.UTF-8 gives the "." that platformSeparator returns.
    test::TScopedEnv lcAll{"LC_ALL", std::string("C.UTF-8")};
#endif
    // Replaces each "." of the table text by the separator, which may be longer than one
    // character.
    static std::u16string withSeparator(std::u16string s, const std::u16string& sep) {
        std::u16string out;
        for (const char16_t c : s) {
            if (c == u'.')
                out += sep;
            else
                out += c;
        }
        return out;
    }
    static std::u16string platformSeparator() {
#ifdef _WIN32
        wchar_t buf[8] = {};
        const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
        // The returned length includes the terminating null, so the separator has n - 1
        // characters. A length of 1 or 0 means there is none to use.
        return n > 1 ? std::u16string(buf, buf + n - 1) : u".";
#else
        return u".";
#endif
    }
};

TEST_F(FormatByteSizeTest, UnitsStepsAndRounding) {
    const std::u16string sep = platformSeparator();
    for (const auto& c : kSizeCases) {
        EXPECT_EQ(Utf16ToUtf8(FormatByteSize(c.size, c.preferNext)), Utf16ToUtf8(withSeparator(c.text, sep)))
            << c.size << " preferNext=" << c.preferNext;
    }
}

#ifndef _WIN32
TEST_F(FormatByteSizeTest, FollowsTheUsersLocaleWhateverTheProcessLocale) {
    const test::TScopedEnv german("LC_ALL", std::string("de_DE.UTF-8"));
    // This only finds out whether the locale is installed. The process locale is never switched
    // here, so the comma in the results has to come from the environment variable.
    locale_t de = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(de, static_cast<locale_t>(nullptr)) << "the de_DE.UTF-8 locale is not installed (scripts/setup)";
    ::freelocale(de);
    EXPECT_EQ(FormatByteSize(1000, true), u"0,98 KB");
    EXPECT_EQ(FormatByteSize(1023999, true), u"1000,00 KB"); // still no thousands separator
    EXPECT_EQ(FormatByteSize(0, false), u"0,00 B");
}
#endif

// ---- command line -----------------------------------------------------------------

TEST(SplitCommandLineTest, BlanksControlsAndQuotes) {
    // Quotes keep blanks together and are dropped, but they do not end an argument: a"b c"d is one
    // argument, ab cd. Blanks on their own produce no empty arguments.
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u"prog", {u"prog"}},
        {u"  prog  -a=1\t/b=2\r\n c ", {u"prog", u"-a=1", u"/b=2", u"c"}},
        {u"\"C:\\Program Files\\O.exe\" -elev=upd", {u"C:\\Program Files\\O.exe", u"-elev=upd"}},
        {u"p -name=\"a b\" x", {u"p", u"-name=a b", u"x"}},
        {u"p a\"b c\"d", {u"p", u"ab cd"}},
        {u"p \"-x=1 2", {u"p", u"-x=1 2"}},     // an open quote runs to the end
        {u"p \\\"a b\\\"", {u"p", u"\\a b\\"}}, // no escape character
        {u"p\x01q", {u"p", u"q"}},              // control characters separate
        {u"p \"\u00e9t\u00e9 \U0001F600\"", {u"p", u"\u00e9t\u00e9 \U0001F600"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << Utf16ToUtf8(c.line);
}

class CmdLineTest : public ::testing::Test {
protected:
    // The test line is process-wide, so it is withdrawn after every test, including one that
    // failed.
    void TearDown() override { SetCommandLineForTesting(std::nullopt); }
    // Returns nullopt when nothing matches and an empty text when the parameter is there without a
    // value. The variable starts as "stale" so that a miss which leaves it unchanged is noticed.
    static std::optional<std::u16string> lookUp(const std::u16string& line, const std::u16string& name,
                                                bool ignoreCase) {
        SetCommandLineForTesting(line);
        std::u16string value = u"stale";
        if (GetCmdLineValue(value, name, ignoreCase))
            return value;
        EXPECT_EQ(value, u"") << "Value must be emptied when nothing matches";
        return std::nullopt;
    }
};

TEST_F(CmdLineTest, FindsTheFirstMatchingParameter) {
    const std::u16string v666(666, u'v');
    struct Case {
        const char16_t* line;
        bool ignoreCase;
        // -elev= matches with an empty value, while -elev without the equals sign and elev=upd
        // without a leading - or / do not match at all.
        std::optional<std::u16string> value;
    } cases[] = {
        {u"prog /ELEV=upd", true, u"upd"},
        {u"prog -elev=a=b", true, u"a=b"},
        {u"prog -elev=", true, u""},
        {u"prog -elev elev=upd", true, std::nullopt},
        {u"prog --elev=x", true, std::nullopt}, // its name is "-elev"
        {u"prog -elev=one -elev=two", true, u"one"},
        {u"prog -ELEV=x", false, std::nullopt},
        {u"prog -elev=x", false, u"x"},
        {u"prog -other=1 \"/elev=a b\"", true, u"a b"},
        {u"-elev=self", true, std::nullopt},                     // the program's own name is no argument
        {u"prog -\u00c9LEV=x -\u00e9lev=y", true, std::nullopt}, // only ASCII letters fold
        {u"prog", true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookUp(c.line, u"elev", c.ignoreCase), c.value) << Utf16ToUtf8(c.line);
    // The value is 666 + 4 = 670 characters long and comes back cut to its first 666.
    EXPECT_EQ(lookUp(u"prog -elev=" + v666 + u"tail", u"elev", true), v666);
    // Names outside ASCII still match when they are spelled exactly alike.
    EXPECT_EQ(lookUp(u"prog -\u00e9l\u00e9v=\u65e5\u672c", u"\u00e9l\u00e9v", false), u"\u65e5\u672c");
}

// ---- random names ---------------------------------------------------------------------

TEST(RandomAlphaNumStringTest, LengthAlphabetAndNoRepeats) {
    // Plain ASCII ranges, because a locale-aware classification could accept further letters.
    auto alnum = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    };
    std::set<std::u16string> seen;
    std::set<char16_t> used;
    for (int i = 0; i < 2000; ++i) {
        const std::u16string s = RandomAlphaNumString(12);
        ASSERT_EQ(s.size(), 12u);
        ASSERT_TRUE(std::all_of(s.begin(), s.end(), alnum)) << Utf16ToUtf8(s);
        used.insert(s.begin(), s.end());
        // Names drawn in quick succession must not repeat (saving would overwrite).
        ASSERT_TRUE(seen.insert(s).second) << "repeated name " << Utf16ToUtf8(s);
    }
    // 2000 names of 12 characters are 24000 draws, about 387 for each of the 62 characters, so one
    // that never appears points to a gap in the alphabet and not to chance.
    EXPECT_EQ(used.size(), 62u);
    EXPECT_EQ(RandomAlphaNumString(1).size(), 1u);
    // For zero and negative lengths only an upper bound is fixed. What matters is that a negative
    // count does not turn into a huge unsigned size.
    EXPECT_LE(RandomAlphaNumString(0).size(), 1u);
    EXPECT_LE(RandomAlphaNumString(-3).size(), 1u);
}

// ---- known folders ------------------------------------------------------------------------

bool endsInOneDelimiter(const fs::path& p) {
    const auto& s = p.native();
    auto sep = [](fs::path::value_type c) { return c == fs::path::preferred_separator || c == '/'; };
    // Needs two characters to judge, so a bare root such as "/" does not count.
    return s.size() >= 2 && sep(s.back()) && !sep(s[s.size() - 2]);
}

TEST(IncludeTrailingPathDelimiterTest, ExactlyOne) {
    const auto sep = fs::path::string_type(1, fs::path::preferred_separator);
    // Empty stays empty, since a lone delimiter would name the root folder.
    EXPECT_EQ(IncludeTrailingPathDelimiter(fs::path()), fs::path());
    EXPECT_EQ(IncludeTrailingPathDelimiter(fs::path("a")).native(), fs::path("a").native() + sep);
    // The += of fs::path appends text without adding a separator, so this input really ends in
    // two.
    EXPECT_EQ(IncludeTrailingPathDelimiter(fs::path("a") += sep + sep).native(), fs::path("a").native() + sep);
    EXPECT_EQ(IncludeTrailingPathDelimiter(fs::path("a/b/")).native(), fs::path("a/b").native() + sep);
}

#ifndef _WIN32
TEST(ShellFolderTest, XdgFoldersWithOneTrailingDelimiter) {
    test::TScratchDir dir;
    fs::create_directories(dir / "cfg");
    fs::create_directories(dir / "data");
    {
        // The inner block restores both variables before the second half sets its own.
        const test::TScopedEnv cfg("XDG_CONFIG_HOME", (dir / "cfg//").string());
        const test::TScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
        // The trailing "/" takes part in the comparison: it adds an empty last element, so a
        // result without a delimiter would be unequal.
        EXPECT_EQ(GetRoamingAppDataDir(), dir.path() / "cfg/");
        EXPECT_EQ(GetLocalAppDataDir(), dir.path() / "data/");
        EXPECT_EQ(GetShellFolder(CsidlAppData), GetRoamingAppDataDir());
        EXPECT_EQ(GetShellFolder(5), fs::path()); // identifiers we have no folder for
    }
    {
        // Relative values are ignored; the home defaults apply.
        const test::TScopedEnv home("HOME", dir.path().string());
        const test::TScopedEnv cfg("XDG_CONFIG_HOME", std::string("relative"));
        const test::TScopedEnv data("XDG_DATA_HOME", std::nullopt);
        fs::create_directories(dir / ".config");
        EXPECT_EQ(GetRoamingAppDataDir(), dir.path() / ".config/");
        EXPECT_EQ(GetLocalAppDataDir(), fs::path()) << "a missing folder gives an empty text";
        // Once the folder exists the same call must find it, so an earlier miss may not be
        // remembered.
        fs::create_directories(dir / ".local/share");
        EXPECT_EQ(GetLocalAppDataDir(), dir.path() / ".local/share/");
    }
}
#else
TEST(ShellFolderTest, ShellFoldersWithOneTrailingDelimiter) {
    for (const auto& p : {GetRoamingAppDataDir(), GetLocalAppDataDir()}) {
        EXPECT_TRUE(endsInOneDelimiter(p)) << Utf16ToUtf8(p.u16string());
        EXPECT_TRUE(fs::is_directory(p)) << Utf16ToUtf8(p.u16string());
    }
    // Two lookups that both led to the same folder would pass the checks above.
    EXPECT_NE(GetRoamingAppDataDir(), GetLocalAppDataDir());
    EXPECT_EQ(GetShellFolder(CsidlLocalAppData), GetLocalAppDataDir());
    EXPECT_EQ(GetShellFolder(-1), fs::path()) << "an unknown identifier gives an empty text";
}
#endif

// ---- temporary folder, sizes ------------------------------------------------------------

TEST(GetTempDirTest, TheUsersTemporaryFolderWithOneDelimiter) {
    test::TScratchDir dir;
    const fs::path tmp = dir / u"t\u00e9mp \u65e5";
    fs::create_directories(tmp);
#ifdef _WIN32
    const test::TScopedEnv env("TMP", Utf16ToUtf8(tmp.u16string()));
#else
    // Two trailing delimiters go in here and none on Windows; exactly one must come out either
    // way.
    const test::TScopedEnv env("TMPDIR", tmp.string() + "//");
#endif
    const fs::path t = GetTempDir();
    EXPECT_TRUE(endsInOneDelimiter(t)) << Utf16ToUtf8(t.u16string());
    EXPECT_EQ(t.native(), IncludeTrailingPathDelimiter(tmp).native());
}

class FileSizeTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    fs::path make(const fs::path& name, std::size_t n) {
        const fs::path p = dir / name;
        test::WriteFile(p, test::Bytes(n, 0x11));
        return p;
    }
};

TEST_F(FileSizeTest, SizesWithAndWithoutClusterRounding) {
    // The cluster size is asked for a file in the same folder as the measured ones, so the
    // expected values follow the file system in use.
    const fs::path probe = make("probe", 1);
    const std::int64_t c = GetClusterSize(probe);
    ASSERT_GT(c, 0);
    const auto uc = static_cast<std::size_t>(c);
    // With clusters of 4096 bytes, 1 rounds up to 4096, 4096 stays, 4097 becomes 8192, and an
    // empty file stays 0.
    struct Case {
        std::size_t size;
        std::int64_t exact, rounded;
    } cases[] = {
        {0, 0, 0}, {1, 1, c}, {uc - 1, c - 1, c}, {uc, c, c}, {uc + 1, c + 1, 2 * c}, {3 * uc, 3 * c, 3 * c},
    };
    int i = 0;
    for (const auto& k : cases) {
        const fs::path p = make(u"f\u00e9_" + Utf8ToUtf16(std::to_string(i++)), k.size);
        EXPECT_EQ(FileSizeOf(p, false), k.exact) << k.size;
        EXPECT_EQ(FileSizeOf(p, true), k.rounded) << k.size;
    }
    // A path that leads to no file gives 0 instead of an exception.
    EXPECT_EQ(FileSizeOf(fs::path(), true), 0);
    EXPECT_EQ(FileSizeOf(dir / "missing", false), 0);
    EXPECT_EQ(FileSizeOf(dir / "missing" / "deeper", true), 0);
    EXPECT_EQ(FileSizeOf(dir.path(), false), 0) << "a folder has no size of its own";
}

TEST_F(FileSizeTest, MeasuresAFileHeldByAnotherOwnerAndReadOnlyFiles) {
    const fs::path held = make(u"held_\u65e5\u672c.db", 5000);
    // On Windows this holder refuses a second open for reading, so the size has to be found
    // without one.
    const test::THeldFile lock(held);
    ASSERT_TRUE(lock.Held());
    EXPECT_EQ(FileSizeOf(held, false), 5000);

    const fs::path ro = make("ro.bin", 77);
    fs::permissions(ro, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(FileSizeOf(ro, false), 77);
    // Write permission comes back so that the read-only attribute cannot hinder a later removal on
    // Windows.
    fs::permissions(ro, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FileSizeTest, IsPlainFile) {
    const fs::path f = make(u"plain \U0001F600", 3);
    const fs::path empty = make("empty", 0);
    EXPECT_TRUE(IsPlainFile(f));
    EXPECT_TRUE(IsPlainFile(empty));
    EXPECT_FALSE(IsPlainFile(dir.path()));
    EXPECT_FALSE(IsPlainFile(dir / "missing"));
    // Going below a file fails with a different system error than a missing name, yet the answer
    // must be a plain false.
    EXPECT_FALSE(IsPlainFile(f / "below-a-file"));
    EXPECT_FALSE(IsPlainFile(fs::path()));
}

} // namespace
} // namespace orv
