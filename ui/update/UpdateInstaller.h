// Puts downloaded, verified files into the program folder.
#pragma once

#include "ControlFile.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

struct TStagedFile {
    TUpdateFile File;       // name, size and digest from the signed control file
    QString DownloadedPath; // where the downloader left it
};

// SHA-256 of a file's bytes; nullopt when it cannot be read.
std::optional<QByteArray> Sha256OfFile(const QString& path);

// Installs every file below targetDir or none. Each file is checked against its size and
// digest, written beside its target as "<name>.orvnew", checked again, then renamed over
// the target; the replaced file stays as "<name>.orvold" until all new files are in place.
// On any failure the files already replaced are put back. The .orvold files are removed
// at the end where the system allows (a running program on Windows keeps its own).
// POSIX: every name is taken relative to the install folder opened without following
// links; nothing is written through a link, helper files are created afresh, a folder
// that others can write to is refused, and modes are set whatever the umask: 0755
// folders and programs, 0644 other files.
bool InstallUpdateFiles(const QString& targetDir, const QList<TStagedFile>& files, QString* error = nullptr);

namespace detail {
// The platform half: the files' names and digests are already checked.
bool InstallCheckedFiles(const QString& targetDir, const QList<TStagedFile>& files, QString& error);
} // namespace detail

} // namespace orv
