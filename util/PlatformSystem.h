// Internal: the platform primitives under VLBaseUtils' texts, command line and folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orv::platform {

std::u16string DecimalSeparator(); // user's locale, empty if unknown
void SetProcessArgs(int argc, const char* const* argv);
std::vector<std::u16string> ProcessCommandLine();                   // split, first element = program
std::filesystem::path ShellFolder(std::int32_t csidl, void* owner); // no trailing rule
// The portable condition of a system_category code where the platform's own table
// knows one (Windows error codes); none elsewhere, where the code is an errno value.
std::optional<std::errc> ErrcOfSystemError(int code);

} // namespace orv::platform
