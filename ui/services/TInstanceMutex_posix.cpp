#include "TInstanceMutex.h"

#include "UiPaths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orv {

namespace {

QString lockFilePath(const QString& name) {
    QString file = name;
    file.replace(u'/', u'_');
    return TInstanceMutex::RuntimeFolder() + file + QStringLiteral(".lock");
}

int openLockFile(const QString& name) {
    const QByteArray path = QFile::encodeName(lockFilePath(name));
    // No links: the lock file may lie in a shared temporary folder.
    return ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

QString TInstanceMutex::RuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return IncludeTrailingPathDelimiter(runtime);
    // A named mutex is local to the user's session; in the shared temporary folder the
    // user id keeps users apart.
    const QString own = IncludeTrailingPathDelimiter(QDir::tempPath()) + QStringLiteral("orvanta-") +
                        QString::number(::getuid());
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return IncludeTrailingPathDelimiter(own);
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
