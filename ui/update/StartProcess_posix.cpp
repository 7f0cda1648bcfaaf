// POSIX body: the file is started directly (execve through QProcess, no shell); with
// Elevate through pkexec, which clears the environment, so the display variables are
// handed on through env the way polkit's own allow_gui does.
#include "ProcessLaunch.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace orv::detail {

std::optional<TRawProcess> LaunchProcess(const TLaunchRequest& request) {
    const QString file = QString::fromStdU16String(request.File);
    QStringList args;
    for (const auto& a : request.Args)
        args << QString::fromStdU16String(a);
    QString program;
    if (request.Elevate) {
        program = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        // env would take a program path with '=' for a variable; refuse rather than guess.
        if (program.isEmpty() || !QFileInfo(file).isAbsolute() || file.contains(u'='))
            return std::nullopt;
        QStringList inner{QStringLiteral("/usr/bin/env")};
        for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
            const QByteArray value = qgetenv(name);
            if (!value.isEmpty())
                inner << QString::fromLatin1(name) + u'=' + QString::fromLocal8Bit(value);
        }
        inner << file;
        args = inner + args;
    } else if (QFileInfo(file).isExecutable()) {
        program = file;
    } else {
        // A document: the desktop's opener, the file as its one argument.
        program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (program.isEmpty())
            return std::nullopt;
        args = QStringList{file};
    }
    qint64 pid = 0;
    if (!QProcess::startDetached(program, args, QString::fromStdU16String(request.Directory), &pid))
        return std::nullopt;
    return TRawProcess{nullptr, pid};
}

void CloseRawProcess(TRawProcess& process) { process = {}; }

} // namespace orv::detail
