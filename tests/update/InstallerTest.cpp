/*
 * Runs InstallUpdateFiles on a temporary install folder and checks the outcome on disk. Each test
 * lays down the old state with writeFile, builds TStagedFile entries whose content lies in a
 * separate downloads folder, and then compares bytes, modes or the sorted file listing. Where a
 * refusal is expected, the tests also check that the old bytes are still there, because a false
 * result alone would not show a half-done install. The tests on links, owners and modes rely on
 * POSIX calls and are built only outside Windows.
 */
#include "UpdateInstaller.h"
#include "UpdateTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {
namespace {

using test::FileListing;
using test::ReadFileBytes;

// Creates the parent folders too, so "b/inside" also makes the folder "b". A failed ASSERT_TRUE
// leaves only this helper; the calling test records the failure and goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// GoogleTest builds a new fixture for each test, so both folders start empty and the file numbers
// start again at 0.
struct InstallerTest : ::testing::Test {
    QTemporaryDir downloads, target;

    // A downloaded file whose control-file entry declares `declared`.
    TStagedFile staged(const QString& name, const QByteArray& downloaded, const QByteArray& declared) {
        // Numbered file names keep downloads apart even when several entries share one target
        // name, as the lib.so cases do.
        const QString path = downloads.filePath(QString::number(counter++));
        writeFile(path, downloaded);
        // Size and digest are taken from declared, while the file at path holds downloaded. The
        // two differ only where a test wants a mismatch.
        return {{name, declared.size(), QCryptographicHash::hash(declared, QCryptographicHash::Sha256)}, path};
    }
    TStagedFile staged(const QString& name, const QByteArray& content) { return staged(name, content, content); }
    int counter = 0;
};

TEST_F(InstallerTest, ReplacesAndAddsFilesAndLeavesNoHelpers) {
    const QString exe = target.filePath("orvanta");
    writeFile(exe, "old program");
    // The staged download is written without an execute bit, so an install that merely moved it
    // into place would fail the permission check below.
    QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(target.filePath("keep.txt"), "not in the update");

    QString error;
    ASSERT_TRUE(InstallUpdateFiles(
        target.path(), {staged("orvanta", "new program"), staged("Themes/Dark.vsf", "style"), staged("empty", "")},
        &error))
        << error.toStdString();
    EXPECT_EQ(ReadFileBytes(exe), "new program");
    EXPECT_TRUE(QFileInfo(exe).isExecutable()) << "the replaced program keeps its permissions";
    EXPECT_EQ(ReadFileBytes(target.filePath("Themes/Dark.vsf")), "style");
    // The list is sorted by character code, which puts the capital T first. A leftover helper file
    // would show up as an extra entry.
    EXPECT_EQ(FileListing(target.path()), (QStringList{"Themes/Dark.vsf", "empty", "keep.txt", "orvanta"}));
}

TEST_F(InstallerTest, AFileThatDoesNotMatchItsDigestStopsEverything) {
    writeFile(target.filePath("orvanta"), "old program");
    writeFile(target.filePath("lib.so"), "old lib");
    // The declared content "new lib" has 7 bytes. The first case keeps that length and changes one
    // letter, so only the digest can tell; the next two have 8 and 6 bytes, and the last names a
    // path that was never written.
    const struct {
        const char* what;
        TStagedFile bad;
    } cases[] = {
        {"same size, other bytes", staged("lib.so", "new lIb", "new lib")},
        {"longer", staged("lib.so", "new lib!", "new lib")},
        {"shorter", staged("lib.so", "new li", "new lib")},
        {"download missing", {{"lib.so", 3, QByteArray(32, '\0')}, downloads.filePath("nothing")}},
    };
    for (const auto& c : cases) {
        // The valid orvanta comes first in the list. An installer that checked and replaced file
        // by file would already have changed it on reaching the bad lib.so.
        EXPECT_FALSE(InstallUpdateFiles(target.path(), {staged("orvanta", "new program"), c.bad})) << c.what;
        EXPECT_EQ(ReadFileBytes(target.filePath("orvanta")), "old program") << c.what;
        EXPECT_EQ(ReadFileBytes(target.filePath("lib.so")), "old lib") << c.what;
        EXPECT_EQ(FileListing(target.path()), (QStringList{"lib.so", "orvanta"})) << c.what;
    }
}

TEST_F(InstallerTest, AFailedReplacementPutsBackWhatWasAlreadyReplaced) {
    writeFile(target.filePath("a"), "old a");
    // "b" is a folder: the second file cannot take its place.
    writeFile(target.filePath("b/inside"), "x");
    // One file to replace, one to add and one that must fail: afterwards "a" has its old bytes and
    // "c" is absent, so the undo covers additions as well as replacements.
    EXPECT_FALSE(InstallUpdateFiles(target.path(), {staged("a", "new a"), staged("c", "new c"), staged("b", "new b")}));
    EXPECT_EQ(ReadFileBytes(target.filePath("a")), "old a");
    EXPECT_EQ(FileListing(target.path()), (QStringList{"a", "b/inside"}));
}

#ifndef _WIN32
// lstat describes a link itself and not its target, so a link fails the S_ISREG check. The result
// 0 for an unreadable path matches no expected mode, as those all contain a file type.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Links planted in the install folder, under the helper files' names or in place of a
// folder, are never written through.
TEST_F(InstallerTest, PlantedLinksAreNotFollowed) {
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    writeFile(victim, "precious");
    writeFile(target.filePath("orvanta"), "old program");
    for (const char* helper : {"orvanta.orvnew", "orvanta.orvold"})
        ASSERT_TRUE(QFile::link(victim, target.filePath(helper)));
    ASSERT_TRUE(InstallUpdateFiles(target.path(), {staged("orvanta", "new program")}));
    EXPECT_EQ(ReadFileBytes(victim), "precious");
    EXPECT_EQ(ReadFileBytes(target.filePath("orvanta")), "new program");
    EXPECT_TRUE(S_ISREG(modeOf(target.filePath("orvanta"))));
    // QDir::Files includes links to files, so this also shows that both planted links are gone.
    EXPECT_EQ(FileListing(target.path()), QStringList{"orvanta"});

    // A folder of the update that is a link to somewhere else stops the install.
    ASSERT_TRUE(QFile::link(elsewhere.path(), target.filePath("Themes")));
    EXPECT_FALSE(InstallUpdateFiles(target.path(), {staged("orvanta", "newer"), staged("Themes/victim", "evil")}));
    EXPECT_EQ(ReadFileBytes(victim), "precious");
    EXPECT_EQ(ReadFileBytes(target.filePath("orvanta")), "new program");
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"victim"});

    // The install folder itself given as a link is refused.
    const QString linkedTarget = elsewhere.filePath("linked");
    ASSERT_TRUE(QFile::link(target.path(), linkedTarget));
    EXPECT_FALSE(InstallUpdateFiles(linkedTarget, {staged("orvanta", "newer")}));
    EXPECT_EQ(ReadFileBytes(target.filePath("orvanta")), "new program");
}

// Where others can write, they could swap files in while root installs.
TEST_F(InstallerTest, AFolderOthersCanWriteToIsRefused) {
    writeFile(target.filePath("orvanta"), "old program");
    writeFile(target.filePath("Themes/Dark.vsf"), "old style");
    const struct {
        const char* what;
        QString folder;
        mode_t mode;
    } cases[] = {
        {"install folder writable by all", target.path(), 0777},
        {"install folder writable by its group", target.path(), 0775},
        {"subfolder writable by all", target.filePath("Themes"), 0777},
    };
    for (const auto& c : cases) {
        // chmod sets the mode as given, whereas the umask would cut a mode passed when creating
        // the folder.
        ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), c.mode), 0);
        QString error;
        EXPECT_FALSE(
            InstallUpdateFiles(target.path(), {staged("orvanta", "new"), staged("Themes/Dark.vsf", "new")}, &error))
            << c.what;
        // Put back before the next case. With 0777 left on the install folder, the Themes case
        // would be refused for the wrong reason.
        ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), 0755), 0);
        EXPECT_EQ(ReadFileBytes(target.filePath("orvanta")), "old program") << c.what;
        EXPECT_EQ(ReadFileBytes(target.filePath("Themes/Dark.vsf")), "old style") << c.what;
        EXPECT_EQ(FileListing(target.path()), (QStringList{"Themes/Dark.vsf", "orvanta"})) << c.what;
    }
}

TEST_F(InstallerTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user (uid 65534) needs root";
    writeFile(target.filePath("orvanta"), "old program");
    // Root can still write here after giving the folder away, so the refusal has to come from
    // looking at the owner and not from a failed write.
    ASSERT_EQ(::chown(QFile::encodeName(target.path()).constData(), 65534, 65534), 0);
    EXPECT_FALSE(InstallUpdateFiles(target.path(), {staged("orvanta", "new")}));
    EXPECT_EQ(ReadFileBytes(target.filePath("orvanta")), "old program");
    ASSERT_EQ(::chown(QFile::encodeName(target.path()).constData(), 0, 0), 0);
}

// Under umask 000 the files would otherwise be writable by everyone.
TEST_F(InstallerTest, ModesAreSetWhateverTheUmask) {
    writeFile(target.filePath("orvanta"), "old program");
    ASSERT_EQ(::chmod(QFile::encodeName(target.filePath("orvanta")).constData(), 0700), 0);
    writeFile(target.filePath("notes.txt"), "old notes");
    ASSERT_EQ(::chmod(QFile::encodeName(target.filePath("notes.txt")).constData(), 0666), 0);
    for (mode_t mask : {mode_t(0), mode_t(0777)}) {
        // The downloads are staged before the umask changes; under 0777 they would be created
        // without read permission.
        const QList<TStagedFile> files{staged("orvanta", "new program"), staged("notes.txt", "new notes"),
                                       staged("plugins/sub/lib.so", "plugin"),
                                       staged("plugins/helper", "#!/bin/sh\nexit 0\n")};
        const mode_t old = ::umask(mask);
        // The result is kept in a variable so that the process-wide umask is restored before
        // ASSERT_TRUE can leave the test.
        const bool ok = InstallUpdateFiles(target.path(), files);
        ::umask(old);
        ASSERT_TRUE(ok) << "umask " << mask;
        const struct {
            const char* path;
            mode_t mode;
        } expected[] = {
            {"orvanta", S_IFREG | 0755},     {"notes.txt", S_IFREG | 0644},          {"plugins", S_IFDIR | 0755},
            {"plugins/sub", S_IFDIR | 0755}, {"plugins/sub/lib.so", S_IFREG | 0644}, {"plugins/helper", S_IFREG | 0755},
        };
        for (const auto& e : expected)
            EXPECT_EQ(modeOf(target.filePath(e.path)), e.mode) << e.path << ", umask " << mask;
        // Removed so that the second mask has to create the folders anew instead of finding those
        // of the first pass.
        QDir(target.filePath("plugins")).removeRecursively();
    }
}
#endif

} // namespace
} // namespace orv
