// Puts downloaded, verified files into the program folder: the window layer's installer
// (UpdateInstall.h) in Qt's types.
#pragma once

#include "ControlFile.h"

#include <QList>
#include <QString>

namespace orv {

struct TStagedFile {
    TUpdateFile File;       // name, size and digest from the signed control file
    QString DownloadedPath; // where the downloader left it
};

// See the layer's InstallUpdateFiles: every file below targetDir or none.
bool InstallUpdateFiles(const QString& targetDir, const QList<TStagedFile>& files, QString* error = nullptr);

} // namespace orv
