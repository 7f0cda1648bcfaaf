/*
 * Checks all staged files before the platform half touches the program folder, so one bad name,
 * size or digest stops the whole update.
 */
#include "UpdateInstaller.h"

#include <QCryptographicHash>
#include <QFile>

namespace orv {

std::optional<QByteArray> Sha256OfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Reads to the end of the file; a read error gives nullopt, not the digest of a part.
    if (!h.addData(&f))
        return std::nullopt;
    return h.result();
}

bool InstallUpdateFiles(const QString& targetDir, const QList<TStagedFile>& files, QString* error) {
    for (const TStagedFile& s : files) {
        if (!IsSafeUpdateFileName(s.File.Name)) {
            if (error)
                *error = QStringLiteral("unsafe name: ") + s.File.Name;
            return false;
        }
        QFile f(s.DownloadedPath);
        // The cheap size test comes first. An unreadable file gives nullopt, which equals no
        // digest, and is refused as a mismatch.
        if (f.size() != s.File.Size || Sha256OfFile(s.DownloadedPath) != s.File.Sha256) {
            if (error)
                *error = QStringLiteral("digest mismatch: ") + s.File.Name;
            return false;
        }
    }
    QString why;
    const bool ok = detail::InstallCheckedFiles(targetDir, files, why);
    if (!ok && error)
        *error = why;
    return ok;
}

} // namespace orv
