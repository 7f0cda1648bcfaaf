// Test helpers for the util suites that need the platform: environment variables and
// a file held open exclusively, as another process would.
#pragma once

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orv::test {

// Sets (or with nullopt removes) one environment variable for the object's lifetime.
// Values are UTF-8; on Windows they go through the wide environment.
class TScopedEnv {
public:
    TScopedEnv(std::string name, const std::optional<std::string>& value) : FName(std::move(name)) {
        FOld = get();
        set(value);
    }
    ~TScopedEnv() { set(FOld); }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
#ifdef _WIN32
    static std::wstring wide(const std::string& s) {
        std::wstring w(s.size() + 1, L'\0');
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                            static_cast<int>(w.size()));
        w.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        return w;
    }
    std::optional<std::string> get() const {
        const wchar_t* v = _wgetenv(wide(FName).c_str());
        if (!v)
            return std::nullopt;
        std::string out(std::wcslen(v) * 4 + 1, '\0');
        const int n =
            ::WideCharToMultiByte(CP_UTF8, 0, v, -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
        return out;
    }
    void set(const std::optional<std::string>& v) { _wputenv_s(wide(FName).c_str(), v ? wide(*v).c_str() : L""); }
#else
    std::optional<std::string> get() const {
        const char* v = std::getenv(FName.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    void set(const std::optional<std::string>& v) {
        if (v)
            ::setenv(FName.c_str(), v->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
#endif
    std::string FName;
    std::optional<std::string> FOld;
};

// Holds a file the way a program that wants it to itself does: on Windows an open with
// share mode 0 (no other handle may be opened), on POSIX an exclusive flock.
class THeldFile {
public:
    explicit THeldFile(const std::filesystem::path& p) {
#ifdef _WIN32
        FHandle = ::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        FFd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(FFd);
            FFd = -1;
        }
#endif
    }
    ~THeldFile() { Release(); }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;
    bool Held() const {
#ifdef _WIN32
        return FHandle != INVALID_HANDLE_VALUE;
#else
        return FFd >= 0;
#endif
    }
    void Release() {
#ifdef _WIN32
        if (FHandle != INVALID_HANDLE_VALUE)
            ::CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
#else
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
#endif
    }

private:
#ifdef _WIN32
    HANDLE FHandle = INVALID_HANDLE_VALUE;
#else
    int FFd = -1;
#endif
};

} // namespace orv::test
