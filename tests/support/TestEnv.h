// Test helpers that touch the process environment.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orv::test {

// Points the user's temporary folder (where temporary copies go) at a folder of the
// test's own for the lifetime of the object, so parallel tests never share copies.
class TScopedTempDir {
public:
    explicit TScopedTempDir(const std::filesystem::path& dir) {
        if (const char* old = std::getenv(kVar))
            FOld = old;
#ifdef _WIN32
        // Wide, so a folder name outside the ANSI code page arrives as it is.
        _wputenv_s(L"TMP", dir.c_str());
#else
        set(dir.string());
#endif
    }
    ~TScopedTempDir() {
        if (FOld)
            set(*FOld);
        else
            unset();
    }
    TScopedTempDir(const TScopedTempDir&) = delete;
    TScopedTempDir& operator=(const TScopedTempDir&) = delete;

private:
#ifdef _WIN32
    static constexpr const char* kVar = "TMP";
    static void set(const std::string& v) { _putenv_s(kVar, v.c_str()); }
    static void unset() { _putenv_s(kVar, ""); }
#else
    static constexpr const char* kVar = "TMPDIR";
    static void set(const std::string& v) { ::setenv(kVar, v.c_str(), 1); }
    static void unset() { ::unsetenv(kVar); }
#endif
    std::optional<std::string> FOld;
};

} // namespace orv::test
