#include "TIniFile.h"

#include "UiPaths.h"

namespace orv {

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)), FFile(ToPath(FFileName)) {}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const std::optional<std::string> v = FFile.ReadValue(section.toStdString(), key.toStdString());
    return v ? QString::fromStdString(*v) : def;
}

} // namespace orv
