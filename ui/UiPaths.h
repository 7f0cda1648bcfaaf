// Path texts of the window: folders end in exactly one native path delimiter.
#pragma once

#include <QFileInfo>
#include <QString>

namespace orv {

#ifdef _WIN32
inline constexpr QChar PathDelim = u'\\';
#else
inline constexpr QChar PathDelim = u'/';
#endif

// The path with exactly one trailing delimiter; an empty path stays empty.
inline QString IncludeTrailingPathDelimiter(const QString& path) {
    if (path.isEmpty())
        return path;
    QString p = path;
    while (p.size() > 1 && (p.endsWith(u'/') || p.endsWith(PathDelim)))
        p.chop(1);
    if (p.endsWith(u'/') || p.endsWith(PathDelim))
        return p;
    return p + PathDelim;
}

// An empty text names nothing; a symbolic link counts as what it points to.
inline bool isExistingFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }
inline bool isExistingFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

} // namespace orv

#include <filesystem>
#include <string>

namespace orv {

inline QString ToQString(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }
inline QString ToQString(const std::u16string& s) { return QString::fromStdU16String(s); }
inline std::filesystem::path ToPath(const QString& s) { return std::filesystem::path(s.toStdU16String()); }

} // namespace orv
