#include "PlatformFiles.h"
#include "PosixFd.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orv::platform {

Path TempPath() {
    std::string dir;
    if (const char* t = std::getenv("TMPDIR"); t && *t)
        dir = t;
    else
        dir = "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir != "/")
        dir += '/';
    return Path(dir);
}

std::int32_t ClusterSize(const Path& p) {
    struct statvfs vfs {};
    // The path itself may not exist yet; ask for the nearest existing parent.
    Path probe = p;
    while (::statvfs(probe.c_str(), &vfs) != 0) {
        if (!probe.has_parent_path() || probe.parent_path() == probe)
            return 0;
        probe = probe.parent_path();
    }
    const unsigned long bs = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return bs > 0x7fffffffUL ? 0 : static_cast<std::int32_t>(bs);
}

std::int64_t DirectorySize(const Path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return -1;
    // A directory entry of a folder carries no size (as the Windows directory search says).
    return S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
}

bool PlainFile(const Path& p) {
    struct stat st {};
    // Only regular files: opening a FIFO or device for the overwrite would block or worse.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TExclusiveWriter::~TExclusiveWriter() { Close(); }

Path MakePrivateDir(const Path& base, TFileId& id) {
    std::string templ = (base / "orvanta-copy-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) // mode 0700, a name nobody can guess
        return {};
    struct stat st {};
    if (::lstat(templ.c_str(), &st) != 0) {
        ::rmdir(templ.c_str());
        return {};
    }
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return Path(templ);
}

bool IsPrivateDir(const Path& p, const TFileId& id) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
           TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == id;
}

TDirOwnerMark::~TDirOwnerMark() { Drop(); }

bool TDirOwnerMark::Hold(const Path& dir) {
    Drop();
    const Path file = dir / kOwnerMark;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // flock belongs to this open file: released by the kernel when the process ends, however.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlink(file.c_str());
        return false;
    }
    FFd = fd;
    FFile = file;
    return true;
}

void TDirOwnerMark::Drop() {
    if (FFd < 0)
        return;
    ::unlink(FFile.c_str());
    ::close(FFd);
    FFd = -1;
    FFile.clear();
}

void TDirOwnerMark::Abandon() {
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FFile.clear();
}

bool IsOwnPrivateDir(const Path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool IsHeldByRunningProcess(const Path& dir, int minutesWithoutMark) {
    const Path file = dir / kOwnerMark;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        struct stat st {};
        if (errno != ENOENT || ::lstat(dir.c_str(), &st) != 0)
            return true; // cannot tell: leave it
        return ::time(nullptr) - st.st_mtime < static_cast<time_t>(minutesWithoutMark) * 60;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool TExclusiveWriter::Open(const Path& p, const TFileId* expected) {
    Close();
    struct stat st {};
    // The read-only attribute's counterpart: no owner write bit means no overwrite,
    // even for root.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
        return false;
    const int fd = ::open(p.c_str(), O_WRONLY | O_NOFOLLOW | O_SYNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    if (expected) {
        // Checked on the open descriptor: what we overwrite is what we checked.
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
            TFileId{static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino)} !=
                *expected) {
            ::close(fd);
            return false;
        }
    }
    FFd = fd;
    return true;
}

std::int64_t TExclusiveWriter::Size() const {
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool TExclusiveWriter::Write(const void* data, std::size_t len) {
    return orv::detail::WriteAllToFd(FFd, data, len) == 0;
}

void TExclusiveWriter::Flush() {
    if (FFd >= 0)
        ::fsync(FFd);
}

void TExclusiveWriter::Close() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

} // namespace orv::platform
