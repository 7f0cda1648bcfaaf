// Texts between the layer (UTF-8, std::filesystem::path) and the Win32 calls (UTF-16).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orv::win {

std::wstring Wide(std::string_view utf8);
std::wstring Wide(std::u16string_view text);
std::string Utf8(std::wstring_view text);
inline std::filesystem::path PathOf(std::wstring_view text) { return std::filesystem::path(std::wstring(text)); }
// A folder with exactly one trailing backslash (empty stays empty).
std::wstring WithTrailingDelimiter(std::wstring folder);

} // namespace orv::win

namespace orv::win {
// A text of the layer's tables, for a Win32 call.
inline std::wstring Tx(const char* utf8) { return Wide(std::string_view(utf8)); }
} // namespace orv::win
