// POSIX body: everything relative to descriptors of the install folder and its
// subfolders, opened without following links, so a link planted under a helper file's
// name or in place of a folder is never written through.
#include "UpdateInstall.h"

#include "FileIO.h"
#include "PosixFd.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv::detail {

namespace {

constexpr mode_t FolderMode = 0755;
constexpr mode_t FileMode = 0644;
constexpr mode_t ProgramMode = 0755;

struct TFd {
    int Fd = -1;
    explicit TFd(int fd = -1) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

// A folder the update may write into: a real folder that only its owner (we, or root)
// can write to.
bool isTrustedFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openFolderAt(int dirFd, const char* name) {
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder part by part below root, made where missing; -1 on a link, a non-folder or
// a folder that others can write to.
int openSubFolder(int root, const std::vector<std::string>& parts) {
    int dir = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    for (const std::string& part : parts) {
        if (dir < 0)
            return -1;
        int next = openFolderAt(dir, part.c_str());
        // Made just now in a folder only we can write to, so the name is still ours: its
        // mode is set by name, since a umask may have left no way in to open it first.
        if (next < 0 && errno == ENOENT && ::mkdirat(dir, part.c_str(), FolderMode) == 0 &&
            ::fchmodat(dir, part.c_str(), FolderMode, 0) == 0)
            next = openFolderAt(dir, part.c_str());
        ::close(dir);
        dir = next;
        if (dir >= 0 && !isTrustedFolder(dir)) {
            ::close(dir);
            return -1;
        }
    }
    return dir;
}

bool looksExecutable(const std::filesystem::path& path) {
    TReadOnlyFile f;
    std::error_code ec;
    char head[4] = {};
    const std::int64_t n = f.Open(path, ec) ? f.ReadAt(0, head, sizeof head) : -1;
    return (n == 4 && std::string_view(head, 4) == "\x7f"
                                                   "ELF") ||
           (n >= 2 && head[0] == '#' && head[1] == '!');
}

// Whether the file `name` in dirFd (not a link) has the entry's size and digest.
bool matchesAt(int dirFd, const std::string& name, const TUpdateFileEntry& entry) {
    TFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Fd < 0)
        return false;
    return MatchesEntry(entry, [&](std::uint64_t offset, void* buf, std::size_t len) -> std::int64_t {
        for (;;) {
            const ssize_t n = ::pread(fd.Fd, buf, len, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    });
}

// Writes from's bytes into a new file `name` in dirFd with the given mode.
bool stageAt(int dirFd, const std::string& name, const std::filesystem::path& from, mode_t mode) {
    TReadOnlyFile in;
    std::error_code ec;
    if (!in.Open(from, ec))
        return false;
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int out = ::openat(dirFd, name.c_str(), flags, mode);
    if (out < 0 && errno == EEXIST) {
        // Left by an install that broke off, or planted: the name goes, whatever it
        // points to stays untouched.
        ::unlinkat(dirFd, name.c_str(), 0);
        out = ::openat(dirFd, name.c_str(), flags, mode);
    }
    if (out < 0)
        return false;
    TFd fd(out);
    if (::fchmod(fd.Fd, mode) != 0)
        return false;
    std::vector<char> buf(std::size_t{64} * 1024);
    for (std::uint64_t offset = 0;;) {
        const std::int64_t n = in.ReadAt(offset, buf.data(), buf.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (WriteAllToFd(fd.Fd, buf.data(), std::size_t(n)) != 0)
            return false;
        offset += std::uint64_t(n);
    }
    return ::fsync(fd.Fd) == 0;
}

struct TStep {
    std::shared_ptr<TFd> Dir;
    std::string Leaf, Staged, Old;
    std::string Name;
    bool HadOld = false;
};

// Renames staged over the target and keeps the previous target as old (a hard link, so
// the target never goes missing). Only a plain file is replaced.
bool replaceKeepingOld(TStep& st) {
    const int dir = st.Dir->Fd;
    struct stat cur {};
    st.HadOld = ::fstatat(dir, st.Leaf.c_str(), &cur, AT_SYMLINK_NOFOLLOW) == 0;
    if (st.HadOld && !S_ISREG(cur.st_mode))
        return false;
    if (!st.HadOld)
        return ::renameat(dir, st.Staged.c_str(), dir, st.Leaf.c_str()) == 0;
    ::unlinkat(dir, st.Old.c_str(), 0);
    if (::linkat(dir, st.Leaf.c_str(), dir, st.Old.c_str(), 0) == 0) {
        if (::renameat(dir, st.Staged.c_str(), dir, st.Leaf.c_str()) == 0)
            return true;
        ::unlinkat(dir, st.Old.c_str(), 0);
        return false;
    }
    // File systems without hard links: move the old one aside first.
    if (::renameat(dir, st.Leaf.c_str(), dir, st.Old.c_str()) != 0)
        return false;
    if (::renameat(dir, st.Staged.c_str(), dir, st.Leaf.c_str()) == 0)
        return true;
    ::renameat(dir, st.Old.c_str(), dir, st.Leaf.c_str());
    return false;
}

// The folder's name without trailing slashes, which would have its last link followed.
std::string folderName(const std::filesystem::path& dir) {
    std::string s = dir.native();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

bool InstallCheckedFiles(const std::filesystem::path& targetDir, const std::vector<TStagedUpdateFile>& files,
                         std::string& error) {
    auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    auto root =
        std::make_shared<TFd>(::open(folderName(targetDir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root->Fd < 0)
        return fail("cannot open: " + targetDir.native());
    if (!isTrustedFolder(root->Fd))
        return fail("others can write to: " + targetDir.native());

    std::vector<TStep> steps;
    auto removeStaged = [&] {
        for (const TStep& st : steps)
            ::unlinkat(st.Dir->Fd, st.Staged.c_str(), 0);
    };

    for (const TStagedUpdateFile& s : files) {
        std::vector<std::string> parts;
        for (std::size_t start = 0;;) {
            const std::size_t slash = s.File.Name.find('/', start);
            parts.push_back(s.File.Name.substr(start, slash == std::string::npos ? slash : slash - start));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        TStep st;
        st.Name = s.File.Name;
        st.Leaf = parts.back();
        parts.pop_back();
        st.Dir = parts.empty() ? root : std::make_shared<TFd>(openSubFolder(root->Fd, parts));
        if (st.Dir->Fd < 0) {
            removeStaged();
            return fail("cannot open the folder of: " + s.File.Name);
        }
        st.Staged = st.Leaf + UpdateStagingSuffix;
        st.Old = st.Leaf + UpdateBackupSuffix;
        // A program stays one; a new file is one when its bytes say so.
        struct stat cur {};
        const bool program =
            ::fstatat(st.Dir->Fd, st.Leaf.c_str(), &cur, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(cur.st_mode)
                ? (cur.st_mode & 0111) != 0
                : looksExecutable(s.DownloadedPath);
        steps.push_back(st);
        if (!stageAt(st.Dir->Fd, st.Staged, s.DownloadedPath, program ? ProgramMode : FileMode) ||
            !matchesAt(st.Dir->Fd, st.Staged, s.File)) {
            removeStaged();
            return fail("cannot write: " + s.File.Name + UpdateStagingSuffix);
        }
    }

    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!replaceKeepingOld(steps[i])) {
            for (std::size_t j = i; j-- > 0;) {
                const TStep& done = steps[j];
                if (done.HadOld)
                    ::renameat(done.Dir->Fd, done.Old.c_str(), done.Dir->Fd, done.Leaf.c_str());
                else
                    ::unlinkat(done.Dir->Fd, done.Leaf.c_str(), 0);
            }
            removeStaged();
            return fail("cannot replace: " + steps[i].Name);
        }
    }

    for (const TStep& st : steps) {
        if (st.HadOld)
            ::unlinkat(st.Dir->Fd, st.Old.c_str(), 0);
        ::fsync(st.Dir->Fd);
    }
    return true;
}

} // namespace orv::detail
