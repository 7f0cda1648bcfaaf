// POSIX body: the file is started directly (execve through QProcess, no shell); with
// Elevate through /usr/bin/pkexec, which clears the environment. The program's polkit
// action (app/polkit) keeps the display for the update step and names it in the prompt.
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

namespace {
std::optional<std::u16string>& helperOverride() {
    static std::optional<std::u16string> path;
    return path;
}
} // namespace

void SetElevationHelperForTesting(std::optional<std::u16string> path) { helperOverride() = std::move(path); }

std::u16string ElevationHelperPath() {
    if (helperOverride())
        return *helperOverride();
    // By its fixed place, never through PATH: a folder early in PATH must not decide
    // which program is handed the administrator's password.
    const QString pkexec = QStringLiteral("/usr/bin/pkexec");
    return QFileInfo(pkexec).isExecutable() ? pkexec.toStdU16String() : std::u16string();
}

std::optional<TRawProcess> LaunchProcess(const TLaunchRequest& request) {
    const QString file = QString::fromStdU16String(request.File);
    QStringList args;
    for (const auto& a : request.Args)
        args << QString::fromStdU16String(a);
    QString program;
    if (request.Elevate) {
        program = QString::fromStdU16String(ElevationHelperPath());
        if (program.isEmpty() || !QFileInfo(file).isAbsolute())
            return std::nullopt;
        return spawnChild(program, QStringList{file} + args, QString::fromStdU16String(request.Directory));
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
