#include "TextUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

// Names from evidence reach the terminal only as text: no byte of the result may be a
// control character, and what is shown can be told apart from a name that spells out
// an escape itself.
TEST(TerminalText, ControlCharactersShowAsEscapes) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain and non-ASCII stay",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC"},
        {"title change (OSC)", "\x1B]0;pwned\x07x", "\\x1b]0;pwned\\x07x"},
        {"fake row", "a\r\n9\tfake\t0\t0\tpng", "a\\x0d\\x0a9\\x09fake\\x090\\x090\\x09png"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7f"},
        {"C1 CSI and NEL",
         "\xC2\x9B"
         "31m\xC2\x85",
         "\\x9b31m\\x85"},
        {"C1 range ends at U+009F", "\xC2\x9F\xC2\xA0", "\\x9f\xC2\xA0"},
        {"a backslash is doubled", "\\x1b", "\\\\x1b"},
        {"a stray C1 byte is no character",
         "a\x9B"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const Case& c : cases) {
        const std::string shown = TerminalText(c.in);
        EXPECT_EQ(shown, c.out) << c.what;
        for (const char ch : shown)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << c.what;
    }
}

// The embeddings, overrides and isolates reorder what a terminal shows after them
// ("gpj.exe" read as "exe.jpg"): shown as escapes, never sent.
TEST(TerminalText, DirectionCharactersShowAsEscapes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"photo\xE2\x80\xAEgpj.exe", "photo\\u202egpj.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
        {"a\xE2\x81\xA6"
         "b\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "a\\u2066b\\u2067\\u2068\\u2069"},
        // Neighbours that do not reorder stay: LRM, line separator, U+206A.
        {"\xE2\x80\x8E\xE2\x80\xA8\xE2\x80\xAF\xE2\x81\xAA", "\xE2\x80\x8E\xE2\x80\xA8\xE2\x80\xAF\xE2\x81\xAA"},
        {"\\u202e", "\\\\u202e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
}

// Whole CSV or JSON output on a terminal: its own row ends, separators and quotes stay,
// the values show escapes (a line break inside a quoted value too), JSON stays JSON with
// the same values; a character cut between two pieces is escaped all the same.
TEST(TerminalText, CsvAndJsonOutputKeepTheirShapeAndEscapeTheirValues) {
    struct Case {
        const char* what;
        TTerminalLayout layout;
        std::string in, out;
    };
    const Case cases[] = {
        {"csv rows", TTerminalLayout::Csv, "a,b\r\n1,x\xE2\x80\xAEy\r\n", "a,b\r\n1,x\\u202ey\r\n"},
        {"csv quoted line break and quote", TTerminalLayout::Csv, "\"a\r\nfake,\"\"row\"\"\",C:\\x\x1B\r\n",
         "\"a\\x0d\\x0afake,\"\"row\"\"\",C:\\\\x\\x1b\r\n"},
        {"csv tab and C1 outside quotes", TTerminalLayout::Csv,
         "a\tb,\xC2\x9B"
         "1\r\n",
         "a\\x09b,\\x9b1\r\n"},
        {"json", TTerminalLayout::Json, "[\n{\"n\":\"a\\\\b\xE2\x81\xA7\xC2\x85\\n\"}\n]\n",
         "[\n{\"n\":\"a\\\\b\\u2067\\u0085\\n\"}\n]\n"},
    };
    for (const Case& c : cases) {
        TTerminalFilter whole(c.layout);
        const std::string first = whole.Feed(c.in);
        EXPECT_EQ(first + whole.Finish(), c.out) << c.what;
        for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
            TTerminalFilter pieces(c.layout);
            std::string shown = pieces.Feed(c.in.substr(0, cut));
            shown += pieces.Feed(c.in.substr(cut));
            EXPECT_EQ(shown + pieces.Finish(), c.out) << c.what << ", cut at " << cut;
        }
    }
    TTerminalFilter cutOff(TTerminalLayout::Json);
    const std::string start = cutOff.Feed("a\xE2\x80");
    EXPECT_EQ(start, "a");
    EXPECT_EQ(cutOff.Finish(), "\xEF\xBF\xBD\xEF\xBF\xBD") << "a character never completed";
}

} // namespace
} // namespace orv

namespace orv {
namespace {

// FILETIME vectors: the epoch, a leap day, the Unix epoch, the end of a leap century
// year, and the last time with a four-digit year; past it nothing.
TEST(FiletimeIsoUtc, CivilDatesAcrossLeapYearsAndTheRangeEnds) {
    const struct {
        std::uint64_t filetime;
        const char* iso;
    } cases[] = {
        {0, "1601-01-01T00:00:00.0000000Z"},
        {116444736000000000ull, "1970-01-01T00:00:00.0000000Z"},
        {125911584000000000ull, "2000-01-01T00:00:00.0000000Z"},
        {125963424000000000ull - 1, "2000-02-29T23:59:59.9999999Z"}, // 2000 is a leap year
        {126227808000000000ull - 1, "2000-12-31T23:59:59.9999999Z"},
        {132593079671234567ull, "2021-03-04T05:06:07.1234567Z"},
        {94354848000000000ull, "1900-01-01T00:00:00.0000000Z"},
        {94405824000000000ull, "1900-03-01T00:00:00.0000000Z"}, // 1900 is none
        {2650467743999999999ull, "9999-12-31T23:59:59.9999999Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FiletimeIsoUtc(c.filetime), c.iso) << c.filetime;
    EXPECT_EQ(FiletimeIsoUtc(2650467744000000000ull), "");
    EXPECT_EQ(FiletimeIsoUtc(~std::uint64_t{0}), "");
}

TEST(TextUtils, GermanCountsGroupThousandsWithDots) {
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {0, "0"},
        {999, "999"},
        {1000, "1.000"},
        {47506, "47.506"},
        {1234567, "1.234.567"},
        {-1905, "-1.905"},
        {std::numeric_limits<std::int64_t>::min(), "-9.223.372.036.854.775.808"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(GermanCount(n), text);
}

} // namespace
} // namespace orv
