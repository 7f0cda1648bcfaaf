#include "PlatformFiles.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace orv::platform {

namespace {
HANDLE h(void* p) { return static_cast<HANDLE>(p); }

std::wstring fullPath(const Path& p) {
    const DWORD n = ::GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return {};
    std::wstring buf(n, L'\0');
    const DWORD m = ::GetFullPathNameW(p.c_str(), n, buf.data(), nullptr);
    if (m == 0 || m >= n)
        return {};
    buf.resize(m);
    return buf;
}

bool idOf(HANDLE f, TFileId& id, DWORD* attributes = nullptr) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(f, &info))
        return false;
    id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    if (attributes)
        *attributes = info.dwFileAttributes;
    return true;
}

bool dirIdOf(const Path& p, TFileId& id, DWORD& attributes) {
    HANDLE f = ::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = idOf(f, id, &attributes);
    ::CloseHandle(f);
    return ok;
}
} // namespace

Path MakePrivateDir(const Path& base, TFileId& id) {
    // Unique rather than secret: the user's temporary folder is private already. A folder
    // just removed may still be pending deletion, so every attempt gets a new name.
    static std::uint64_t counter = 0;
    std::random_device rd;
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::uint64_t mix = (static_cast<std::uint64_t>(rd()) << 32) ^ static_cast<std::uint64_t>(now.QuadPart) ^
                                  (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 16) ^ ++counter;
        wchar_t name[64];
        std::swprintf(name, 64, L"orvanta-copy-%lx-%llx", static_cast<unsigned long>(::GetCurrentProcessId()),
                      static_cast<unsigned long long>(mix));
        const Path dir = base / name;
        // The new folder inherits the private access list of the user's temporary folder.
        if (!::CreateDirectoryW(dir.c_str(), nullptr)) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_ALREADY_EXISTS || e == ERROR_ACCESS_DENIED)
                continue;
            return {};
        }
        DWORD attributes = 0;
        if (!dirIdOf(dir, id, attributes)) {
            ::RemoveDirectoryW(dir.c_str());
            return {};
        }
        return dir;
    }
    return {};
}

bool IsPrivateDir(const Path& p, const TFileId& id) {
    TFileId now;
    DWORD attributes = 0;
    return dirIdOf(p, now, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && now == id;
}

TDirOwnerMark::~TDirOwnerMark() { Drop(); }

bool TDirOwnerMark::Hold(const Path& dir) {
    Drop();
    const Path file = dir / kOwnerMark;
    // No sharing: while this handle is open nobody else can open the mark; the system
    // closes it when the process ends, however.
    HANDLE f = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    FHandle = f;
    FFile = file;
    return true;
}

void TDirOwnerMark::Drop() {
    if (!FHandle)
        return;
    ::CloseHandle(h(FHandle));
    ::DeleteFileW(FFile.c_str());
    FHandle = nullptr;
    FFile.clear();
}

void TDirOwnerMark::Abandon() {
    if (FHandle)
        ::CloseHandle(h(FHandle));
    FHandle = nullptr;
    FFile.clear();
}

bool IsOwnPrivateDir(const Path& p) {
    // The user's temporary folder is private already; only links are refused.
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsHeldByRunningProcess(const Path& dir, int minutesWithoutMark) {
    const Path file = dir / kOwnerMark;
    HANDLE f = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        ::CloseHandle(f);
        return false; // nobody holds it open
    }
    if (::GetLastError() != ERROR_FILE_NOT_FOUND)
        return true; // a sharing violation: its process runs
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(dir.c_str(), GetFileExInfoStandard, &data))
        return true;
    FILETIME nowFt{};
    ::GetSystemTimeAsFileTime(&nowFt);
    const auto u64 = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const std::uint64_t now = u64(nowFt), made = u64(data.ftLastWriteTime);
    return now < made || now - made < static_cast<std::uint64_t>(minutesWithoutMark) * 60 * 10000000;
}

Path TempPath() {
    std::vector<wchar_t> buf(MAX_PATH + 1, L'\0');
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    if (n > buf.size()) { // longer than MAX_PATH: ask again with room for it
        buf.assign(n + 1, L'\0');
        if (::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data()) >= buf.size())
            buf.assign(1, L'\0');
    }
    std::wstring dir(buf.data(), std::wcslen(buf.data()));
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
    if (!dir.empty() && dir.back() != L'\\')
        dir += L'\\';
    return Path(dir);
}

std::int32_t ClusterSize(const Path& p) {
    // The volume that holds the full path (also for relative names, UNC paths and
    // folders mounted into another drive).
    const std::wstring full = fullPath(p);
    if (full.empty())
        return 0;
    std::vector<wchar_t> root(full.size() + 2);
    std::wstring rootPath;
    if (::GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size())))
        rootPath = root.data();
    else if (full.size() >= 2 && full[1] == L':')
        rootPath = full.substr(0, 2) + L"\\";
    else
        return 0;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!::GetDiskFreeSpaceW(rootPath.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return 0;
    const std::uint64_t c = std::uint64_t(sectorsPerCluster) * bytesPerSector;
    return c > 0x7fffffffu ? 0 : static_cast<std::int32_t>(c);
}

std::int64_t DirectorySize(const Path& p) {
    const std::wstring full = fullPath(p);
    // Wildcards would make the search match other entries; no file name holds them.
    if (full.empty() || full.find_first_of(L"*?") != std::wstring::npos)
        return -1;
    WIN32_FIND_DATAW fd{};
    // Matches entries of any attribute; the file itself is not opened.
    HANDLE f = ::FindFirstFileW(full.c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE)
        return -1;
    ::FindClose(f);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    return static_cast<std::int64_t>((std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
}

bool PlainFile(const Path& p) {
    DWORD a = ::GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return false;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Judge a link by its target.
        HANDLE f = ::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = ::GetFileInformationByHandle(f, &info) != FALSE;
        ::CloseHandle(f);
        if (!ok)
            return false;
        a = info.dwFileAttributes;
    }
    return (a & FILE_ATTRIBUTE_DIRECTORY) == 0 && a != 0;
}

TExclusiveWriter::~TExclusiveWriter() { Close(); }

bool TExclusiveWriter::Open(const Path& p, const TFileId* expected) {
    Close();
    // The read-only attribute forbids the overwrite for everyone (wine running as root
    // would open the file anyway).
    const DWORD a = ::GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_READONLY))
        return false;
    // Share mode 0: nobody else may hold the file while it is overwritten, and a file
    // still open elsewhere is left alone.
    HANDLE f = ::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    TFileId opened;
    if (expected && (!idOf(f, opened) || opened != *expected)) {
        ::CloseHandle(f);
        return false;
    }
    FHandle = f;
    return true;
}

std::int64_t TExclusiveWriter::Size() const {
    LARGE_INTEGER size{};
    if (!FHandle || !::GetFileSizeEx(h(FHandle), &size))
        return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

bool TExclusiveWriter::Write(const void* data, std::size_t len) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < len) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(len - done, 1u << 30));
        DWORD wrote = 0;
        if (!::WriteFile(h(FHandle), p + done, want, &wrote, nullptr) || wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

void TExclusiveWriter::Flush() {
    if (FHandle)
        ::FlushFileBuffers(h(FHandle));
}

void TExclusiveWriter::Close() {
    if (FHandle) {
        ::CloseHandle(h(FHandle));
        FHandle = nullptr;
    }
}

} // namespace orv::platform
