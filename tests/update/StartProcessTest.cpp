/*
 * Checks how programs are started, from the refusal of a missing file to the text of a Windows
 * parameter line. The tests that run something write a small shell script, start it through
 * StartProcess and poll for a file it leaves behind. The script writes under a temporary name and
 * renames at the end, so the awaited file is complete once it exists. MakeLaunchRequest and the
 * quoting functions are checked by their results alone, without starting a process.
 */
#include "StartProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {
namespace {

TEST(StartProcess, NothingStartsWithoutAFile) {
    EXPECT_FALSE(StartProcess("", {"-elev=upd"}, SW_SHOWNORMAL_CMD, false, false));
    // This call asks for elevation, and a missing program must still give no handle.
    EXPECT_FALSE(StartProcess(QDir::temp().filePath("no-such-program-4711"), {}, SW_SHOWNORMAL_CMD, true, false));
}

#ifndef _WIN32
// Arguments reach the program exactly as given, none is read by a shell, and the
// program runs in its own folder.
TEST(StartProcess, ArgumentsArriveVerbatimWithoutAShell) {
    QTemporaryDir dir(QDir::temp().filePath("orv start XXXXXX")); // a blank in the path
    const QString script = dir.filePath("echo args.sh");
    const QString out = dir.filePath("out.txt");
    {
        // The inner block closes the script before the start, because Linux refuses to execute a
        // file that is still open for writing.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\npwd > out.tmp\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> out.tmp; done\nmv out.tmp "
                "out.txt\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A shell on the way would give itself away: it would create a pwned file, expand the asterisk
    // or strip quotes and backslashes.
    const QStringList args{"-elev=upd",      "two words", "\"quoted\"", "; touch pwned1", "$(touch pwned2)",
                           "`touch pwned3`", "*",         "a\\b",       "ümlaut"};
    auto handle = StartProcess(script, args, SW_SHOWNORMAL_CMD, false, false);
    ASSERT_TRUE(handle);
    EXPECT_GT(handle->Pid(), 0);

    QDeadlineTimer deadline(10000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // The script prints its folder first. The canonical path is compared because the temporary
    // folder may be reached through a link.
    EXPECT_EQ(lines, QStringList{QDir(dir.path()).canonicalPath()} + args);
    EXPECT_TRUE(QDir(dir.path()).entryList({"pwned*"}).isEmpty());
}

// A window that runs as root only because pkexec was asked (started that way by hand)
// starts the new version after an update as the asking user again, not as root.
TEST(StartProcess, UnderPkexecTheProgramStartsAsTheCallingUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program as another user (uid 65534)";
    QTemporaryDir dir;
    // QTemporaryDir opens its folder to the owner alone, but uid 65534 has to enter it and create
    // ids.tmp there.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString script = dir.filePath("new-version");
    const QString out = dir.filePath("ids.txt");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "#!/bin/sh\necho \"$(id -u) $(id -g) $(id -G) $HOME ${PKEXEC_UID:-none}\" > ids.tmp\nmv ids.tmp ids.txt\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    ::setenv("PKEXEC_UID", "65534", 1);
    auto handle = StartProcess(script, {}, SW_SHOWNORMAL_CMD, false, false);
    ::unsetenv("PKEXEC_UID");
    ASSERT_TRUE(handle);
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList ids = QString::fromUtf8(f.readAll()).trimmed().split(u' ');
    ASSERT_GE(ids.size(), 4) << ids.join(u' ').toStdString();
    EXPECT_EQ(ids[0], "65534");
    EXPECT_NE(ids[1], "0");
    // The words are uid, gid, a varying number of groups, HOME and PKEXEC_UID. With 5 words,
    // mid(2, 1) picks the single group; with 6 it picks two.
    EXPECT_FALSE(ids.mid(2, ids.size() - 4).contains("0")) << "no root group left: " << ids.join(u' ').toStdString();
    EXPECT_EQ(ids.last(), "none");
}
#endif

TEST(StartProcess, RequestNamesVerbFolderAndShowCommand) {
    const QString file = QDir::temp().filePath("sub/orvanta");
    const auto r = MakeLaunchRequest(file, {"-elev=upd"}, 1, true);
    EXPECT_TRUE(r.Elevate);
    EXPECT_EQ(QString::fromStdU16String(r.Directory), QDir::toNativeSeparators(QDir::temp().filePath("sub")));
    EXPECT_EQ(r.Args, std::vector<std::u16string>{u"-elev=upd"});
    EXPECT_EQ(r.ShowCmd, 1);
    EXPECT_FALSE(MakeLaunchRequest(file, {}, 1, false).Elevate);
}

// The parameter text of ShellExecuteEx must split back (CommandLineToArgvW rules) into
// exactly the arguments given.
TEST(StartProcess, WindowsParametersQuoteEachArgument) {
    const struct {
        std::u16string in, quoted;
    } cases[] = {
        {u"-elev=upd", u"-elev=upd"},     {u"", u"\"\""},
        {u"two words", u"\"two words\""}, {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {u"C:\\dir\\", u"C:\\dir\\"},     {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},
        {u"a\\\"b", u"\"a\\\\\\\"b\""},   {u"tab\there", u"\"tab\there\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::QuoteWindowsArgument(c.in), c.quoted) << QString::fromStdU16String(c.in).toStdString();
    // A blank precedes each argument, the first one included.
    EXPECT_EQ(detail::WindowsParameters({u"-elev=upd"}), u" -elev=upd");
    EXPECT_EQ(detail::WindowsParameters({u"a", u"b c"}), u" a \"b c\"");
}

} // namespace
} // namespace orv
