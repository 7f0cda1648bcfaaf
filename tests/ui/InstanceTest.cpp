// Single instance: a second start asks the first window to come forward and ends.
#include "FormTestEnv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {
namespace {

using SingleInstance = FormTest;

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST_F(SingleInstance, SecondStartBringsTheFirstForwardAndEnds) {
    writeText(configDir + QStringLiteral("/VLCorvex8/Orvanta.ini"), "[Orvanta]\nColumns=4\n");
    auto first = makeForm();
    ASSERT_FALSE(first->IsSecondInstance());
    EXPECT_TRUE(first->InstanceMutex.IsHeld());
    first->show();
    const std::size_t dialogsBefore = dialogs.size();

    auto second = makeForm();
    EXPECT_TRUE(second->IsSecondInstance());
    EXPECT_FALSE(second->InstanceMutex.IsHeld());
    EXPECT_EQ(dialogs.size(), dialogsBefore) << "the second start asks for nothing";
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Orvanta"));
    EXPECT_TRUE(waitFor([&] { return first->RaiseRequests() == 1; }));

    // The second one reads and writes no settings.
    second->close();
    EXPECT_EQ(readText(configDir + QStringLiteral("/VLCorvex8/Orvanta.ini")), QByteArray("[Orvanta]\nColumns=4\n"));

    first->close();
    auto third = makeForm();
    EXPECT_FALSE(third->IsSecondInstance()) << "closing the first releases the mutex";
}

// A cache opened from the file manager while the window runs opens in that window.
TEST_F(SingleInstance, SecondStartWithAFileOpensItInTheFirst) {
    const QString cache = root + QStringLiteral("Fall Ω/thumbcache_96.db");
    writeCache(cache, 2);
    auto first = makeForm();
    first->show();
    QApplication::processEvents();
    ASSERT_FALSE(first->CurrentThumbsDB);
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(root);

    SetCommandLineForTesting(u"orvanta \"Fall Ω/thumbcache_96.db\"");
    auto second = makeForm();
    EXPECT_TRUE(second->IsSecondInstance());
    EXPECT_TRUE(waitFor([&] { return first->CurrentThumbsDB != nullptr; }));
    EXPECT_EQ(first->StatusBar1->PanelText(0), QStringLiteral("DB: ") + QDir::toNativeSeparators(cache));
    EXPECT_EQ(first->RaiseRequests(), 1);
    EXPECT_FALSE(second->CurrentThumbsDB) << "the second start opens nothing itself";

    // A file that is gone is named in the first window, as there.
    messages.clear();
    SetCommandLineForTesting(u"orvanta weg.db");
    auto third = makeForm();
    EXPECT_TRUE(waitFor([&] { return !messages.empty(); }));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Miniaturansichten-DB nicht lesbar"));
    EXPECT_TRUE(messages[0].Text.endsWith(QDir::toNativeSeparators(root + QStringLiteral("weg.db"))))
        << messages[0].Text.toStdString();
    EXPECT_EQ(first->StatusBar1->PanelText(0), QStringLiteral("DB: ") + QDir::toNativeSeparators(cache));
    SetCommandLineForTesting(u"orvanta");
    QDir::setCurrent(oldCwd);
}

TEST_F(SingleInstance, OtherNamesDoNotCollide) {
    auto first = makeForm();
    instance += QStringLiteral("-other");
    auto other = makeForm();
    EXPECT_FALSE(other->IsSecondInstance());
}

// Without XDG_RUNTIME_DIR the lock lies in the shared temporary folder, where any user
// can create "orvanta-<uid>" first. A folder we do not own alone is passed over, and
// the lock file a planted folder holds cannot make us a second instance.
struct LockFolder : FormTest {
    QString fixed = root + QStringLiteral("tmp/orvanta-") + QString::number(::geteuid());
    QString planted = root + QStringLiteral("planted");
    QString victim = root + QStringLiteral("victim");

    static mode_t modeOf(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Another user's process holding the lock in the planted folder.
    int holdPlantedLock(const QString& folder) {
        const int fd = ::open(QFile::encodeName(folder + u'/' + instance + QStringLiteral(".lock")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }
    void expectPrivateFolderAndLock() {
        const QString folder = TInstanceMutex::RuntimeFolder();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_NE(folder, fixed + u'/');
        EXPECT_TRUE(folder.startsWith(root + QStringLiteral("tmp/orvanta-"))) << folder.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(folder, TInstanceMutex::RuntimeFolder()) << "one place for the whole process";
        TInstanceMutex m;
        EXPECT_FALSE(TInstanceMutex::IsHeldElsewhere(instance));
        EXPECT_TRUE(m.Create(instance)) << "the planted lock does not count";
        EXPECT_TRUE(TInstanceMutex::IsHeldElsewhere(instance));
    }
};

TEST_F(LockFolder, OurOwnPrivateFolderIsUsedAndHoldsTheLock) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const mode_t old = ::umask(0277); // mkdir's 0700 loses the owner's write and search bits
    const QString folder = TInstanceMutex::RuntimeFolder();
    ::umask(old);
    EXPECT_EQ(folder, fixed + u'/');
    EXPECT_EQ(modeOf(fixed), mode_t(0700));
    TInstanceMutex first;
    ASSERT_TRUE(first.Create(instance));
    TInstanceMutex second;
    EXPECT_FALSE(second.Create(instance));
    EXPECT_TRUE(TInstanceMutex::IsHeldElsewhere(instance));
}

TEST_F(LockFolder, AFolderOpenToOthersIsPassedOver) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(::mkdir(QFile::encodeName(fixed).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(fixed).constData(), 0777), 0);
    const int held = holdPlantedLock(fixed);
    expectPrivateFolderAndLock();
    EXPECT_EQ(modeOf(fixed), mode_t(0777)) << "left as found";
    ::close(held);
}

// With fs.protected_symlinks off, a chmod by path would go through a planted link.
TEST_F(LockFolder, APlantedLinkIsNeitherFollowedNorChanged) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(::mkdir(QFile::encodeName(victim).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0755), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(fixed).constData()), 0);
    expectPrivateFolderAndLock();
    EXPECT_EQ(modeOf(victim), mode_t(0755));
    EXPECT_TRUE(QDir(victim).isEmpty()) << "nothing was made in the link's target";
}

TEST_F(LockFolder, AFolderOfAnotherUserIsPassedOver) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user (uid 65534)";
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(::mkdir(QFile::encodeName(fixed).constData(), 0700), 0);
    const int held = holdPlantedLock(fixed);
    ASSERT_EQ(::chown(QFile::encodeName(fixed).constData(), 65534, 65534), 0);
    expectPrivateFolderAndLock();
    ::close(held);
}

// $XDG_RUNTIME_DIR serves only while it is ours and nobody else may write to it; else
// whoever can write there could plant our lock file and hold it, and every start would
// take itself for a second instance. Such a folder is passed over for our private one.
TEST_F(LockFolder, ARuntimeFolderOthersMayWriteToIsPassedOver) {
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    };
    const Case cases[] = {
        {"writable by everyone", 0777, false},
        {"writable by the group", 0770, false},
        {"another user's", 0700, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && ::geteuid() != 0)
            continue; // needs root to give a folder to another user (uid 65534)
        const QString run = root + QStringLiteral("shared-run-") + QString::number(n++);
        ASSERT_EQ(::mkdir(QFile::encodeName(run).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), c.mode), 0);
        const int held = holdPlantedLock(run);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(run).constData(), 65534, 65534), 0);
        }
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(run).constData(), 1);
        EXPECT_EQ(TInstanceMutex::RuntimeFolder(), fixed + u'/');
        EXPECT_FALSE(TInstanceMutex::IsHeldElsewhere(instance));
        {
            TInstanceMutex m;
            EXPECT_TRUE(m.Create(instance)) << "the planted lock does not count";
            EXPECT_TRUE(TInstanceMutex::IsHeldElsewhere(instance));
        }
        ::close(held);
    }
    // Our own, closed to others: used as it is.
    const QString own = root + QStringLiteral("run");
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(own).constData(), 1);
    EXPECT_EQ(TInstanceMutex::RuntimeFolder(), own + u'/');
    TInstanceMutex m;
    ASSERT_TRUE(m.Create(instance));
    EXPECT_TRUE(QFileInfo::exists(own + u'/' + instance + QStringLiteral(".lock")));
}

} // namespace
} // namespace orv::test
