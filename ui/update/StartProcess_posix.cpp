// POSIX body: the file is started directly (execve through QProcess, no shell); with
// Elevate through pkexec, which clears the environment, so the display variables are
// handed on through env the way polkit's own allow_gui does.
#include "ProcessLaunch.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace orv::detail {

namespace {

// Started as our own child in a session of its own, so that the caller can tell
// whether it ended (pkexec ends with 126 when the user refuses, 127 when it may not run
// the program) and a child that outlives us is not taken down with us.
std::optional<TRawProcess> spawnChild(const QString& program, const QStringList& args, const QString& dir) {
    std::vector<QByteArray> store{QFile::encodeName(program)};
    for (const QString& a : args)
        store.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    const QByteArray folder = QFile::encodeName(dir);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    return TRawProcess{nullptr, pid, true};
}

} // namespace

std::u16string ElevationHelperPath() {
    return QStandardPaths::findExecutable(QStringLiteral("pkexec")).toStdU16String();
}

std::optional<TRawProcess> LaunchProcess(const TLaunchRequest& request) {
    const QString file = QString::fromStdU16String(request.File);
    QStringList args;
    for (const auto& a : request.Args)
        args << QString::fromStdU16String(a);
    QString program;
    if (request.Elevate) {
        program = QString::fromStdU16String(ElevationHelperPath());
        // env would take a program path with '=' for a variable; refuse rather than guess.
        if (program.isEmpty() || !QFileInfo(file).isAbsolute() || file.contains(u'='))
            return std::nullopt;
        QStringList inner{QStringLiteral("/usr/bin/env")};
        // The runtime folder too: there the elevated copy takes the same instance lock
        // as this user's processes, which is how the restart sees that it started.
        for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR"}) {
            const QByteArray value = qgetenv(name);
            if (!value.isEmpty())
                inner << QString::fromLatin1(name) + u'=' + QString::fromLocal8Bit(value);
        }
        inner << file;
        return spawnChild(program, inner + args, QString::fromStdU16String(request.Directory));
    }
    if (QFileInfo(file).isExecutable()) {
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
    return TRawProcess{nullptr, pid, false};
}

TProcessStatus QueryRawProcess(TRawProcess& process) {
    TProcessStatus status;
    if (!process.Child || process.Pid <= 0)
        return status;
    int st = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(process.Pid), &st, WNOHANG);
    if (r == 0) {
        status.Known = true;
    } else if (r == process.Pid) {
        status.Known = true;
        status.Exited = true;
        status.ExitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
        process.Child = false; // reaped
    }
    return status;
}

void CloseRawProcess(TRawProcess& process) {
    if (process.Child && process.Pid > 0) {
        // Not waited for by the caller: reap it whenever it ends, so it leaves no zombie.
        const pid_t pid = static_cast<pid_t>(process.Pid);
        if (::waitpid(pid, nullptr, WNOHANG) == 0)
            std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
    process = {};
}

} // namespace orv::detail
