// Qt's own file dialog and the user's QtProject.conf: the folders of a case never stay
// in its history or last-visited folder, and what the file held of others stays. The
// dialog is made and destroyed as the window's pickers do, without running it.
#include "CacheWriter.h"
#include "Dialogs.h"
#include "UiPaths.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

namespace orv::test {
namespace {

class FileDialogs : public ::testing::Test {
protected:
    TScratchDir dir;
    QString root = ToQString(dir.path()) + u'/';
    // Taken while the fixture is constructed, before SetUp redirects the user scope, so it is the
    // real settings folder that TearDown needs.
    QString oldConfig = QFileInfo(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).path();
    QString config = root + QStringLiteral("config");
    QString evidence = root + QStringLiteral("Fall 17/Explorer");

    void SetUp() override {
        QDir().mkpath(config);
        QDir().mkpath(evidence);
        // The new path applies only to QSettings objects created from here on, so it must be set
        // before a dialog runs.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    }
    // The path holds for the whole process; without this, later tests would go on using the
    // scratch folder.
    void TearDown() override { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, oldConfig); }

    // Builds a new QSettings on each call, so the name follows the path set in SetUp.
    QString qtProjectFile() const { return QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName(); }

    // A picker used in the evidence folder, gone again, as the window's pickers are.
    void usePicker() {
        const TFileDialogStateKeeper keeper;
        QFileDialog dlg(nullptr, QStringLiteral("Ziel für Bilder"), evidence);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setHistory({evidence});
        dlg.selectFile(evidence + QStringLiteral("/thumbcache_256.db"));
    }
};

TEST_F(FileDialogs, ThePickersLeaveNoTraceOfTheCaseInQtsDialogSettings) {
    {
        // What the dialog alone does: the case folder lands in the user's file.
        QFileDialog dlg(nullptr, QString(), evidence);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setHistory({evidence});
    }
    QFile written(qtProjectFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "Qt writes its dialog's settings";
    EXPECT_TRUE(QString::fromUtf8(written.readAll()).contains(QStringLiteral("Fall 17")));
    written.close();
    QFile::remove(qtProjectFile());

    usePicker();
    EXPECT_FALSE(QFileInfo::exists(qtProjectFile())) << "nothing was there: nothing is left";

    {
        QSettings seed(QSettings::UserScope, QStringLiteral("QtProject"));
        seed.setValue(QStringLiteral("FileDialog/history"), QStringList{QStringLiteral("file:///srv/eigenes")});
        seed.setValue(QStringLiteral("Andere/Wert"), 7);
    }
    usePicker();
    QFile file(qtProjectFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("Fall 17")));
    QSettings after(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_EQ(after.value(QStringLiteral("FileDialog/history")).toStringList(),
              QStringList{QStringLiteral("file:///srv/eigenes")});
    EXPECT_EQ(after.value(QStringLiteral("Andere/Wert")).toInt(), 7);
}

} // namespace
} // namespace orv::test
