#include "PlatformSystem.h"

#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::platform {

namespace {
std::mutex g_ArgsMutex;
std::optional<std::vector<std::u16string>> g_Args;

std::filesystem::path homeDir() {
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        return h;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return pw->pw_dir;
    return {};
}

// An XDG base directory: the variable when it holds an absolute path, else the default
// below the home folder.
std::filesystem::path xdgDir(const char* var, const char* fallback) {
    if (const char* v = std::getenv(var); v && *v == '/')
        return v;
    const auto home = homeDir();
    return home.empty() ? std::filesystem::path() : home / fallback;
}
} // namespace

std::u16string DecimalSeparator() {
    // The user's setting from the environment (LC_ALL, LC_NUMERIC, LANG), whatever the
    // process's global locale is.
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return {};
    const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
    std::u16string sep = radix ? Utf8ToUtf16(radix) : std::u16string();
    ::freelocale(loc);
    return sep;
}

void SetProcessArgs(int argc, const char* const* argv) {
    std::vector<std::u16string> args;
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        args.push_back(Utf8ToUtf16(argv[i]));
    const std::lock_guard<std::mutex> lock(g_ArgsMutex);
    g_Args = std::move(args);
}

std::vector<std::u16string> ProcessCommandLine() {
    {
        const std::lock_guard<std::mutex> lock(g_ArgsMutex);
        if (g_Args)
            return *g_Args;
    }
    std::vector<std::u16string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(Utf8ToUtf16(std::string_view(all).substr(start, end - start)));
        start = end + 1;
    }
    return args;
}

std::filesystem::path ShellFolder(std::int32_t csidl, void* /*owner*/) {
    std::filesystem::path dir;
    if (csidl == CsidlAppData)
        dir = xdgDir("XDG_CONFIG_HOME", ".config");
    else if (csidl == CsidlLocalAppData)
        dir = xdgDir("XDG_DATA_HOME", ".local/share");
    struct stat st {};
    // The roaming folder always exists on Windows; a fresh account here may have no
    // configuration folder yet. Created as the base-directory rules ask (mode 0700), so
    // the settings never fall back to the executable's folder (/usr/bin when installed).
    if (csidl == CsidlAppData && !dir.empty() && ::stat(dir.c_str(), &st) != 0) {
        std::error_code ec;
        if (std::filesystem::create_directories(dir, ec))
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    // Like the shell's current location: only a folder that exists counts.
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return dir;
}

std::optional<std::errc> ErrcOfSystemError(int) { return std::nullopt; }

} // namespace orv::platform
