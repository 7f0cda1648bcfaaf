// Puts downloaded, verified files into the program folder.
#pragma once

#include "ControlFile.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

struct TStagedFile {
    TUpdateFile File;        // name, size and digest from the signed control file
    QString DownloadedPath;  // where the downloader left it
};

// SHA-256 of a file's bytes; nullopt when it cannot be read.
std::optional<QByteArray> Sha256OfFile(const QString& path);

// Installs every file below targetDir or none. Each file is checked against its size and
// digest, written beside its target as "<name>.orvnew", checked again, then renamed over
// the target; the replaced file stays as "<name>.orvold" until all new files are in place.
// On any failure the files already replaced are put back. The .orvold files are removed
// at the end where the system allows (a running program on Windows keeps its own).
bool InstallUpdateFiles(const QString& targetDir, const QList<TStagedFile>& files, QString* error = nullptr);

} // namespace orv
