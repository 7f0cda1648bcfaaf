/*
 * Answers the platform questions on Windows through Win32 and shell calls and hands the results on
 * in portable types. The functions share no state: the command line is asked of the system on each
 * call, so arguments set beforehand play no part. A failed call gives an empty text, list or path,
 * or no value for an error code.
 */
#include "PlatformSystem.h"

#include "VLBaseUtils.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

namespace orv::platform {

// The reinterpret_casts between wchar_t and char16_t below rest on this equal size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::u16string DecimalSeparator() {
    wchar_t buf[8] = {};
    const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
    // The count includes the terminating null: 0 is failure, 1 an empty text, and "," gives 2, of
    // which n - 1 = 1 character is kept.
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

std::optional<std::errc> ErrcOfSystemError(int code) {
    // The cast gives the code the unsigned type of the ERROR_ constants. Several codes may share
    // one condition, so the way back to the exact code is lost; unlisted codes give no value and
    // leave the choice to the caller.
    switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::errc::no_such_file_or_directory;
    case ERROR_ACCESS_DENIED: return std::errc::permission_denied;
    case ERROR_WRITE_PROTECT: return std::errc::read_only_file_system;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return std::errc::text_file_busy;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return std::errc::no_space_on_device;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::errc::file_exists;
    case ERROR_FILENAME_EXCED_RANGE: return std::errc::filename_too_long;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE: return std::errc::io_error;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return std::errc::not_enough_memory;
    case ERROR_TOO_MANY_OPEN_FILES: return std::errc::too_many_files_open;
    case ERROR_INVALID_PARAMETER: return std::errc::invalid_argument;
    case ERROR_DIRECTORY: return std::errc::not_a_directory;
    case ERROR_DIR_NOT_EMPTY: return std::errc::directory_not_empty;
    case ERROR_NOT_SAME_DEVICE: return std::errc::cross_device_link;
    case ERROR_TIMEOUT: return std::errc::timed_out;
    default: return std::nullopt;
    }
}

} // namespace orv::platform
