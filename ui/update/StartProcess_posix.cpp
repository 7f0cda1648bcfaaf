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
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// The user who asked pkexec for this process, when it runs as root because of that.
std::optional<uid_t> pkexecCaller() {
    if (::geteuid() != 0)
        return std::nullopt;
    bool ok = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    if (!ok || uid == 0)
        return std::nullopt;
    return uid_t(uid);
}

// Starts program as that user, with the user's groups and home; the child gives up root
// for good before anything of the program runs, and ends if it could regain it.
std::optional<TRawProcess> spawnAsUser(uid_t uid, const QString& program, const QStringList& args, const QString& dir) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> pwBuf(16384);
    if (::getpwuid_r(uid, &pw, pwBuf.data(), pwBuf.size(), &found) != 0 || !found)
        return std::nullopt;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(std::size_t(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
            return std::nullopt;
    }
    groups.resize(std::size_t(count));

    // Everything the child needs is made before fork: after it only system calls run.
    std::vector<QByteArray> store{QFile::encodeName(program)};
    for (const QString& a : args)
        store.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e) {
        const QByteArray var(*e);
        const auto replaced = [&var] {
            for (const char* name : {"HOME=", "USER=", "LOGNAME=", "PKEXEC_UID=", "XDG_RUNTIME_DIR="})
                if (var.startsWith(name))
                    return true;
            return false;
        };
        if (!replaced())
            envStore.push_back(var);
    }
    envStore.push_back(QByteArray("HOME=") + pw.pw_dir);
    envStore.push_back(QByteArray("USER=") + pw.pw_name);
    envStore.push_back(QByteArray("LOGNAME=") + pw.pw_name);
    // The user's session folder, so the new window meets the user's other instances.
    const QByteArray runtime = "/run/user/" + QByteArray::number(uid);
    struct stat rst {};
    if (::lstat(runtime.constData(), &rst) == 0 && S_ISDIR(rst.st_mode) && rst.st_uid == uid)
        envStore.push_back("XDG_RUNTIME_DIR=" + runtime);
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(dir);

    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::setsid();
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(pw.pw_gid) != 0 || ::setuid(uid) != 0 ||
            ::setuid(0) == 0 || ::geteuid() != uid)
            ::_exit(127);
        if (!folder.isEmpty() && ::chdir(folder.constData()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return TRawProcess{nullptr, pid, true};
}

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
    // Root only because pkexec was asked (a window started that way by hand): what it
    // starts, above all the new version after an update, runs as the user again.
    if (const std::optional<uid_t> caller = pkexecCaller())
        return spawnAsUser(*caller, program, args, QString::fromStdU16String(request.Directory));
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
