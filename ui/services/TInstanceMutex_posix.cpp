#include "TInstanceMutex.h"

#include "UiPaths.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// An open descriptor of path when it is a real folder (no link) that belongs to us and
// that nobody else may enter; -1 otherwise. Modes change through the descriptor only.
int openPrivateFolder(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                     (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    // A umask may have taken owner bits off our own 0700.
    if (!own || ((st.st_mode & S_IRWXU) != S_IRWXU && ::fchmod(fd, S_IRWXU) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct TPrivateFolder {
    QString Path; // with trailing delimiter
    int Fd = -1;
};

// In the shared temporary folder anyone may create "orvanta-<uid>" first, or a link by
// that name: such a folder is passed over for a fresh one of our own. Kept for the
// process, so the lock and the channel stay in one place.
const TPrivateFolder& tempRuntimeFolder() {
    static TPrivateFolder cached;
    const QString tmp = IncludeTrailingPathDelimiter(QDir::tempPath());
    if (cached.Fd >= 0 && cached.Path.startsWith(tmp))
        return cached;
    if (cached.Fd >= 0)
        ::close(cached.Fd);
    cached = {};
    const QString fixed = tmp + QStringLiteral("orvanta-") + QString::number(::geteuid());
    const QByteArray fixedName = QFile::encodeName(fixed);
    ::mkdir(fixedName.constData(), S_IRWXU);
    int fd = openPrivateFolder(fixedName);
    QString path = fixed;
    if (fd < 0) {
        QByteArray name = fixedName + "-XXXXXX";
        if (::mkdtemp(name.data())) {
            fd = openPrivateFolder(name);
            path = QFile::decodeName(name);
        }
    }
    if (fd >= 0)
        cached = {IncludeTrailingPathDelimiter(path), fd};
    return cached;
}

// $XDG_RUNTIME_DIR, opened, when it is a folder of the user's own that nobody else may
// write to (so nobody else can plant or hold our lock file there); -1 otherwise, and the
// private folder under the temporary folder serves instead.
int openRuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(runtime).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString lockFileName(const QString& name) {
    QString file = name;
    file.replace(u'/', u'_');
    return file + QStringLiteral(".lock");
}

int openLockFile(const QString& name) {
    const QByteArray file = QFile::encodeName(lockFileName(name));
    // No links: the lock file may lie in a shared temporary folder.
    constexpr int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    // Relative to the folder we checked, so nothing swapped in under its name counts.
    if (const int runtime = openRuntimeDir(); runtime >= 0) {
        const int fd = ::openat(runtime, file.constData(), flags, 0600);
        ::close(runtime);
        return fd;
    }
    const TPrivateFolder& own = tempRuntimeFolder();
    return own.Fd < 0 ? -1 : ::openat(own.Fd, file.constData(), flags, 0600);
}

} // namespace

QString TInstanceMutex::RuntimeFolder() {
    if (const int runtime = openRuntimeDir(); runtime >= 0) {
        ::close(runtime);
        return IncludeTrailingPathDelimiter(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    }
    // A named mutex is local to the user's session; in the shared temporary folder a
    // folder of the user's own keeps users apart.
    return tempRuntimeFolder().Path;
}

bool TInstanceMutex::IsHeldElsewhere(const QString& name) {
    const int fd = openLockFile(name);
    if (fd < 0)
        return false;
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    else
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

bool TInstanceMutex::Create(const QString& name) {
    Close();
    const int fd = openLockFile(name);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

bool TInstanceMutex::IsHeld() const { return FFd >= 0; }

void TInstanceMutex::Close() {
    if (FFd >= 0) {
        ::close(FFd); // releases the lock; the file stays so no second holder races on a new inode
        FFd = -1;
    }
}

} // namespace orv
