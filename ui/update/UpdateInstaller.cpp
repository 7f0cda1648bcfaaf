#include "UpdateInstaller.h"

#include "UpdateInstall.h"

#include <filesystem>

namespace orv {

namespace {

// As ToPath of the window (UiPaths.h), which this library, built without the window, cannot include.
std::filesystem::path toPath(const QString& s) { return std::filesystem::path(s.toStdU16String()); }

} // namespace

bool InstallUpdateFiles(const QString& targetDir, const QList<TStagedFile>& files, QString* error) {
    std::vector<TStagedUpdateFile> staged;
    staged.reserve(std::size_t(files.size()));
    for (const TStagedFile& s : files)
        staged.push_back(
            {{s.File.Name.toStdString(), s.File.Size, s.File.Sha256.toStdString()}, toPath(s.DownloadedPath)});
    std::string why;
    const bool ok = InstallUpdateFiles(toPath(targetDir), staged, &why);
    if (!ok && error)
        *error = QString::fromStdString(why);
    return ok;
}

} // namespace orv
