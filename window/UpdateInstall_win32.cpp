// Windows body: std::filesystem by path; a running program can only be moved aside.
#include "UpdateInstall.h"

#include "FileIO.h"
#include "TextUtils.h"

#include <exception>
#include <filesystem>
#include <system_error>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace orv::detail {

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& p) { return Utf16ToUtf8(p.u16string()); }

bool stage(const fs::path& from, const fs::path& staged, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(staged.parent_path(), ec);
    TReadOnlyFile in;
    if (!in.Open(from, ec))
        return false;
    try {
        // Written beside under a name of its own and renamed to staged when complete.
        TNewFile out(staged, true);
        std::vector<char> buf(std::size_t{64} * 1024);
        for (std::uint64_t offset = 0;;) {
            const std::int64_t n = in.ReadAt(offset, buf.data(), buf.size());
            if (n < 0)
                return false;
            if (n == 0)
                break;
            out.Write(buf.data(), std::size_t(n));
            offset += std::uint64_t(n);
        }
        out.Commit();
    } catch (const std::exception&) {
        return false;
    }
    // A replaced file hands its permissions on (a read-only file stays one).
    if (fs::exists(target, ec))
        fs::permissions(staged, fs::status(target, ec).permissions(), ec);
    return true;
}

// Whether the file is in use: another handle has it open, or it runs (a mapped program
// refuses writing). Then it cannot be replaced, only moved aside, and that only where
// the holder shares deletion (a running program does).
bool inUse(const fs::path& p) {
    const HANDLE h = ::CreateFileW(p.c_str(), DELETE | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(h);
    return false;
}

// Renames staged over target and keeps the previous target as old.
bool replaceKeepingOld(const fs::path& target, const fs::path& staged, const fs::path& old, bool& hadOld) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    hadOld = fs::exists(st);
    // Only a plain file is replaced; a folder or link in its place stops the install.
    if (hadOld && !fs::is_regular_file(st))
        return false;
    if (!hadOld) {
        fs::rename(staged, target, ec);
        return !ec;
    }
    fs::remove(old, ec);
    // Where links work the target never goes missing: link the old, then replace at once.
    // Not for a file in use: its link could not be removed again when the replace fails.
    if (!inUse(target)) {
        ec.clear();
        fs::create_hard_link(target, old, ec);
        if (!ec) {
            fs::rename(staged, target, ec);
            if (!ec)
                return true;
            fs::remove(old, ec);
        }
    }
    // A running program cannot be replaced, only moved aside.
    ec.clear();
    fs::rename(target, old, ec);
    if (ec)
        return false;
    fs::rename(staged, target, ec);
    if (ec) {
        std::error_code ignore;
        fs::rename(old, target, ignore);
        return false;
    }
    return true;
}

} // namespace

bool InstallCheckedFiles(const fs::path& targetDir, const std::vector<TStagedUpdateFile>& files, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };

    struct TStep {
        fs::path target, staged, old;
        bool hadOld = false;
    };
    std::vector<TStep> steps;
    auto removeStaged = [&] {
        std::error_code ec;
        for (const TStep& st : steps)
            fs::remove(st.staged, ec);
    };

    for (const TStagedUpdateFile& s : files) {
        const fs::path target = (targetDir / fs::path(Utf8ToUtf16(s.File.Name))).make_preferred();
        fs::path staged = target, old = target;
        staged += UpdateStagingSuffix;
        old += UpdateBackupSuffix;
        steps.push_back({target, staged, old});
        if (!stage(s.DownloadedPath, staged, target) || !FileMatchesEntry(staged, s.File)) {
            removeStaged();
            return fail("cannot write: " + utf8(staged));
        }
    }

    for (std::size_t i = 0; i < steps.size(); ++i) {
        TStep& st = steps[i];
        if (!replaceKeepingOld(st.target, st.staged, st.old, st.hadOld)) {
            std::error_code ec;
            for (std::size_t j = i; j-- > 0;) {
                const TStep& done = steps[j];
                if (done.hadOld)
                    fs::rename(done.old, done.target, ec);
                else
                    fs::remove(done.target, ec);
            }
            removeStaged();
            return fail("cannot replace: " + utf8(st.target));
        }
    }

    std::error_code ec;
    for (const TStep& st : steps)
        if (st.hadOld)
            fs::remove(st.old, ec);
    return true;
}

} // namespace orv::detail
