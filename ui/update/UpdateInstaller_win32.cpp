// Windows body: std::filesystem by path; a running program can only be moved aside.
#include "UpdateInstaller.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace orv {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& s) { return fs::path(s.toStdU16String()); }

bool matches(const QString& path, const TUpdateFile& f) {
    QFile file(path);
    if (file.size() != f.Size)
        return false;
    const auto digest = Sha256OfFile(path);
    return digest && *digest == f.Sha256;
}

bool stage(const QString& from, const QString& staged, const QString& target) {
    std::error_code ec;
    fs::create_directories(toPath(staged).parent_path(), ec);
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(staged); // itself written beside and renamed, synced to disk on commit
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buf, n) != n)
            return false;
    }
    if (!out.commit())
        return false;
    // A replaced file hands its permissions on (the executable keeps its x bits).
    const fs::path t = toPath(target);
    if (fs::exists(t, ec))
        fs::permissions(toPath(staged), fs::status(t, ec).permissions(), ec);
    return true;
}

// Renames staged over target and keeps the previous target as old.
bool replaceKeepingOld(const fs::path& target, const fs::path& staged, const fs::path& old, bool& hadOld) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    hadOld = fs::exists(st);
    // Only a plain file is replaced; a folder or link in its place stops the install.
    if (hadOld && !fs::is_regular_file(st))
        return false;
    if (!hadOld) {
        fs::rename(staged, target, ec);
        return !ec;
    }
    fs::remove(old, ec);
    // Where links work the target never goes missing: link the old, then replace at once.
    ec.clear();
    fs::create_hard_link(target, old, ec);
    if (!ec) {
        fs::rename(staged, target, ec);
        if (!ec)
            return true;
        fs::remove(old, ec);
    }
    // A running program on Windows cannot be replaced, only moved aside.
    ec.clear();
    fs::rename(target, old, ec);
    if (ec)
        return false;
    fs::rename(staged, target, ec);
    if (ec) {
        std::error_code ignore;
        fs::rename(old, target, ignore);
        return false;
    }
    return true;
}

} // namespace

namespace detail {

bool InstallCheckedFiles(const QString& targetDir, const QList<TStagedFile>& files, QString& error) {
    auto fail = [&](const QString& why) {
        error = why;
        return false;
    };
    const QString base = targetDir.endsWith(u'/') ? targetDir : targetDir + u'/';

    struct TStep {
        fs::path target, staged, old;
        bool hadOld = false;
    };
    QList<TStep> steps;
    auto removeStaged = [&] {
        std::error_code ec;
        for (const TStep& st : steps)
            fs::remove(st.staged, ec);
    };

    for (const TStagedFile& s : files) {
        const QString target = base + s.File.Name;
        const QString staged = target + QLatin1String(UpdateStagingSuffix);
        steps.append({toPath(target), toPath(staged), toPath(target + QLatin1String(UpdateBackupSuffix))});
        if (!stage(s.DownloadedPath, staged, target) || !matches(staged, s.File)) {
            removeStaged();
            return fail(QStringLiteral("cannot write: ") + staged);
        }
    }

    for (qsizetype i = 0; i < steps.size(); ++i) {
        TStep& st = steps[i];
        if (!replaceKeepingOld(st.target, st.staged, st.old, st.hadOld)) {
            std::error_code ec;
            for (qsizetype j = i - 1; j >= 0; --j) {
                const TStep& done = steps[j];
                if (done.hadOld)
                    fs::rename(done.old, done.target, ec);
                else
                    fs::remove(done.target, ec);
            }
            removeStaged();
            return fail(QStringLiteral("cannot replace: ") + QString::fromStdU16String(st.target.u16string()));
        }
    }

    std::error_code ec;
    for (const TStep& st : steps)
        if (st.hadOld)
            fs::remove(st.old, ec);
    return true;
}

} // namespace detail

} // namespace orv
