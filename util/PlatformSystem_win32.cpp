#include "PlatformSystem.h"

#include "VLBaseUtils.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

namespace orv::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::u16string DecimalSeparator() {
    wchar_t buf[8] = {};
    const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
    if (n <= 1)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n - 1));
}

// argv is in the ANSI code page here; the wide command line is the true one.
void SetProcessArgs(int, const char* const*) {}

std::vector<std::u16string> ProcessCommandLine() {
    const wchar_t* line = ::GetCommandLineW();
    if (!line)
        return {};
    return SplitCommandLine(std::u16string_view(reinterpret_cast<const char16_t*>(line), std::wcslen(line)));
}

std::filesystem::path ShellFolder(std::int32_t csidl, void* owner) {
    wchar_t buf[MAX_PATH] = {};
    // Only S_OK counts: S_FALSE means the folder does not exist.
    if (::SHGetFolderPathW(static_cast<HWND>(owner), csidl, nullptr, SHGFP_TYPE_CURRENT, buf) != S_OK)
        return {};
    buf[MAX_PATH - 1] = L'\0';
    return std::filesystem::path(std::wstring(buf, std::wcslen(buf)));
}

} // namespace orv::platform
