// UTF-16 <-> UTF-8 for the core's texts (names in the cache are UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Well-formed input converts losslessly; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);

} // namespace orv
