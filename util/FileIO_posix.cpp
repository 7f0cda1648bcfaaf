#include "FileIO.h"
#include "PosixFd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orv {

TReadOnlyFile::~TReadOnlyFile() { Close(); }

TReadOnlyFile::TReadOnlyFile(TReadOnlyFile&& other) noexcept
    : FSource(std::move(other.FSource)), FFd(std::exchange(other.FFd, -1)) {}

TReadOnlyFile& TReadOnlyFile::operator=(TReadOnlyFile&& other) noexcept {
    if (this != &other) {
        Close();
        FSource = std::move(other.FSource);
        FFd = std::exchange(other.FFd, -1);
    }
    return *this;
}

bool TReadOnlyFile::Open(const Path& path, std::error_code& ec) {
    Close();
    ec.clear();
    if (detail::OpenDeniedForTesting(path) || detail::UnreadableForTesting(path)) {
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    // O_NOATIME keeps even the access time of evidence untouched where we may use it
    // (owner or root); fall back to a plain read-only open elsewhere.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME | O_NONBLOCK);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::is_a_directory);
        ::close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

bool TReadOnlyFile::IsOpen() const { return FSource || FFd >= 0; }

void TReadOnlyFile::Attach(std::shared_ptr<const TReadSource> source) {
    Close();
    FSource = std::move(source);
}

void TReadOnlyFile::Close() {
    FSource.reset();
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

std::int64_t TReadOnlyFile::Size() const {
    if (FSource)
        return FSource->Size();
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t TReadOnlyFile::ReadAt(std::uint64_t offset, void* buf, std::size_t len) const {
    if (FSource)
        return FSource->ReadAt(offset, buf, len);
    if (FFd < 0)
        return -1;
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(FFd, p + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool FileExists(const Path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<TFolderEntry> ListFolder(const Path& folder, std::error_code& ec) {
    std::vector<TFolderEntry> entries;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        TFolderEntry e;
        e.path = it->path();
        e.regular = it->is_regular_file(typeEc);
        e.directory = it->is_directory(typeEc);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool CopyFileNoReplace(const Path& src, const Path& dst, TFileId* made) {
    // The copy reads the file the way the platform's copy would, past our own lock seam.
    if (detail::UnreadableForTesting(src))
        return false;
    // Evidence and index files: as TReadOnlyFile::Open, no access time where we may avoid it.
    int sfd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME | O_NONBLOCK);
    if (sfd < 0 && errno == EPERM)
        sfd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (sfd < 0)
        return false;
    struct stat st {};
    if (::fstat(sfd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(sfd);
        return false;
    }
    const int dfd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (dfd < 0) {
        ::close(sfd);
        return false;
    }
    std::vector<char> buf(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(sfd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(dfd, buf.data() + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok)
            break;
    }
    ::close(sfd);
    struct stat copied {};
    if (ok && ::fstat(dfd, &copied) != 0)
        ok = false;
    if (::close(dfd) != 0)
        ok = false;
    if (!ok)
        ::unlink(dst.c_str());
    else if (made)
        *made = {static_cast<std::uint64_t>(copied.st_dev), static_cast<std::uint64_t>(copied.st_ino)};
    return ok;
}

bool FolderOpenToOthers(const Path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const bool ownFolder = st.st_uid == ::geteuid();
    const bool othersWrite = (st.st_mode & S_IWOTH) != 0;
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    return othersWrite && (!ownFolder || !sticky);
}

namespace {

// The bytes go into a file without a name, which gets its name only when complete: a
// failure or a crash leaves nothing behind, and it costs no more than a plain create.
// 0 when written, -1 when the folder cannot hold unnamed files, else the error.
int writeUnnamedThenLink(const Path& dir, const Path& path, const void* data, std::size_t len) {
    // Saved evidence is the examiner's alone: 0600 (the umask can only narrow it).
    const int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : errno;
    int err = detail::WriteAllToFd(fd, data, len);
    if (err == 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // linkat() never replaces an existing name.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            err = errno;
            if (err == ENOENT && ::access("/proc/self/fd", X_OK) != 0)
                err = -1; // no /proc to name the file by
        }
    }
    ::close(fd);
    return err;
}

} // namespace

void WriteNewFile(const Path& path, const void* data, std::size_t len) {
    const Path dir = path.has_parent_path() ? path.parent_path() : Path(".");
    int err = detail::UnnamedFilesDisabledForTesting() ? -1 : writeUnnamedThenLink(dir, path, data, len);
    if (err > 0)
        throw std::system_error(err, std::generic_category(), path.string());
    if (err == -1) { // for folders that cannot hold unnamed files: a hidden temporary name
        TNewFile file(path);
        file.Write(data, len);
        file.Commit();
    }
}

TNewFile::TNewFile(const Path& path, bool replace) : FPath(path), FReplace(replace) {
    // Checked early so a long write is not wasted; Commit checks again atomically.
    struct stat st {};
    if (!replace && ::lstat(path.c_str(), &st) == 0)
        throw std::system_error(EEXIST, std::generic_category(), path.string());
    const Path dir = path.has_parent_path() ? path.parent_path() : Path(".");
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        FTemp = dir / (".orvanta-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part");
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FFd < 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), path.string());
    }
    if (FFd < 0)
        throw std::system_error(EEXIST, std::generic_category(), path.string());
    // The umask may only narrow 0600; a stricter one must not lock the owner out.
    (void)::fchmod(FFd, 0600);
}

TNewFile::~TNewFile() { discard(); }

void TNewFile::discard() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.empty()) {
        ::unlink(FTemp.c_str());
        FTemp.clear();
    }
}

void TNewFile::Write(const void* data, std::size_t len) {
    const int err = FFd < 0 ? EBADF : detail::WriteAllToFd(FFd, data, len);
    if (err != 0)
        throw std::system_error(err, std::generic_category(), FPath.string());
}

void TNewFile::Commit() {
    int err = FFd < 0 ? EBADF : 0;
    if (err == 0 && ::close(FFd) != 0)
        err = errno;
    FFd = -1;
    bool renamed = false;
    if (err == 0 && FReplace) {
        // rename() replaces the name itself: a link there is replaced, not followed.
        renamed = ::rename(FTemp.c_str(), FPath.c_str()) == 0;
        err = renamed ? 0 : errno;
    } else if (err == 0 && ::link(FTemp.c_str(), FPath.c_str()) != 0) {
        // link() never replaces; file systems without hard links get the no-replace rename.
        err = errno;
        if (err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK) {
            renamed = ::renameat2(AT_FDCWD, FTemp.c_str(), AT_FDCWD, FPath.c_str(), RENAME_NOREPLACE) == 0;
            err = renamed ? 0 : errno;
        }
    }
    if (renamed)
        FTemp.clear(); // nothing left under the temporary name
    discard();
    if (err != 0)
        throw std::system_error(err, std::generic_category(), FPath.string());
}

TNewFileFolder::TNewFileFolder(const Path& folder) : FFolder(folder) {
    // A handle for names only: a folder one may write but not list serves as well.
    FFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0)
        throw std::system_error(errno, std::generic_category(), folder.string());
}

TNewFileFolder::~TNewFileFolder() {
    if (FFd >= 0)
        ::close(FFd);
}

namespace {
// Linking an unnamed file by its descriptor needs a capability most users lack; once
// refused, the /proc name is used.
std::atomic<bool> gLinkByDescriptor{true};
} // namespace

void SetLinkByDescriptorForTesting(bool allowed) { gLinkByDescriptor = allowed; }

void TNewFileFolder::WriteNew(const Path& name, const void* data, std::size_t len) const {
    const Path path = FFolder / name;
    const int fd =
        detail::UnnamedFilesDisabledForTesting() ? -1 : ::openat(FFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (detail::UnnamedFilesDisabledForTesting() || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            WriteNewFile(path, data, len);
            return;
        }
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    int err = detail::WriteAllToFd(fd, data, len);
    if (err == 0) {
        bool linked = false;
        if (gLinkByDescriptor.load(std::memory_order_relaxed)) {
            linked = ::linkat(fd, "", FFd, name.c_str(), AT_EMPTY_PATH) == 0;
            if (!linked) {
                err = errno;
                if (err == ENOENT || err == EPERM || err == EINVAL)
                    gLinkByDescriptor = false;
            }
        }
        if (!linked && !gLinkByDescriptor.load(std::memory_order_relaxed)) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            // linkat() never replaces an existing name.
            err = ::linkat(AT_FDCWD, self.c_str(), FFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
            if (err == ENOENT && ::access("/proc/self/fd", X_OK) != 0) {
                ::close(fd);
                WriteNewFile(path, data, len); // no /proc to name the file by
                return;
            }
        }
    }
    ::close(fd);
    if (err != 0)
        throw std::system_error(err, std::generic_category(), path.string());
}

std::int64_t TNewFileFolder::ReadBack(const Path& name, void* buf, std::size_t len, std::error_code& ec) const {
    ec.clear();
    const int fd = ::openat(FFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return -1;
    }
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buf) + done, len - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ec.assign(errno, std::generic_category());
            ::close(fd);
            return -1;
        }
        const auto got = static_cast<std::size_t>(n);
        const std::size_t asked = len - done;
        done += got;
        // A regular file reads short only at its end (or at the kernel's cap on one read,
        // just under 2 GiB): no second call to learn that.
        constexpr std::size_t kMaxOneRead = 0x7ffff000;
        if (got == 0 || (got < asked && got < kMaxOneRead))
            break;
    }
    ::close(fd);
    return static_cast<std::int64_t>(done);
}

bool PlainDeleteFile(const Path& path) { return ::unlink(path.c_str()) == 0; }

} // namespace orv
