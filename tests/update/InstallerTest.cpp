#include "UpdateInstaller.h"
#include "UpdateTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::FileListing;
using test::ReadFileBytes;

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct InstallerTest : ::testing::Test {
    QTemporaryDir downloads, target;

    // A downloaded file whose control-file entry declares `declared`.
    TStagedFile staged(const QString& name, const QByteArray& downloaded, const QByteArray& declared) {
        const QString path = downloads.filePath(QString::number(counter++));
        writeFile(path, downloaded);
        return {{name, declared.size(), QCryptographicHash::hash(declared, QCryptographicHash::Sha256)}, path};
    }
    TStagedFile staged(const QString& name, const QByteArray& content) { return staged(name, content, content); }
    int counter = 0;
};

TEST_F(InstallerTest, ReplacesAndAddsFilesAndLeavesNoHelpers) {
    const QString exe = target.filePath("orvanta");
    writeFile(exe, "old program");
    QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(target.filePath("keep.txt"), "not in the update");

    QString error;
    ASSERT_TRUE(InstallUpdateFiles(target.path(),
                                   {staged("orvanta", "new program"), staged("Themes/Dark.vsf", "style"),
                                    staged("empty", "")},
                                   &error))
        << error.toStdString();
    EXPECT_EQ(ReadFileBytes(exe), "new program");
    EXPECT_TRUE(QFileInfo(exe).isExecutable()) << "the replaced program keeps its permissions";
    EXPECT_EQ(ReadFileBytes(target.filePath("Themes/Dark.vsf")), "style");
    EXPECT_EQ(FileListing(target.path()), (QStringList{"Themes/Dark.vsf", "empty", "keep.txt", "orvanta"}));
}

TEST_F(InstallerTest, AFileThatDoesNotMatchItsDigestStopsEverything) {
    writeFile(target.filePath("orvanta"), "old program");
    writeFile(target.filePath("lib.so"), "old lib");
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
    EXPECT_FALSE(InstallUpdateFiles(target.path(), {staged("a", "new a"), staged("c", "new c"), staged("b", "new b")}));
    EXPECT_EQ(ReadFileBytes(target.filePath("a")), "old a");
    EXPECT_EQ(FileListing(target.path()), (QStringList{"a", "b/inside"}));
}

} // namespace
} // namespace orv
