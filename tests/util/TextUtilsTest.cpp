#include "TextUtils.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace orv
