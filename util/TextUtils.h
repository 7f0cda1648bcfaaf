// UTF-16 <-> UTF-8 for the core's texts (names in the cache are UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Well-formed input converts losslessly; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);

// A UTF-8 text made harmless for a terminal: control characters (below 0x20, 0x7F and
// the C1 range U+0080..U+009F) show as \xNN, so names from evidence cannot move the
// cursor, send escape sequences or break a line; a backslash shows as \\, so every
// \x in the result stands for a character that was replaced. Invalid UTF-8 shows as
// U+FFFD; the rest stays as it is.
std::string TerminalText(std::string_view text);

} // namespace orv
