// Qt's own file dialogs, run for real: the folders of a case leave no trace in the
// settings Qt's dialogs share between programs.
#include "CacheWriter.h"
#include "Dialogs.h"
#include "UiPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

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

    // Answers the next Qt file dialog with path, as a user picking it would.
    void answerWith(const QString& path) {
        // Execute blocks until the dialog closes, so the answer has to be armed beforehand. The
        // timer repeats and looks every 10 ms until a modal file dialog is there.
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, path] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // Stopped before the dialog is accepted, so that it cannot answer a second one;
            // deleteLater, because the timer is still emitting its signal.
            timer->stop();
            timer->deleteLater();
            dlg->selectFile(path);
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dlg, "accept");
        });
        timer->start(10);
    }
};

TEST_F(FileDialogs, PickedEvidenceFoldersStayOutOfQtsDialogSettings) {
    const QString db = evidence + QStringLiteral("/thumbcache_256.db");
    WriteFile(ToPath(db), Bytes{1, 2, 3});

    // The order matters: the case without a file needs the untouched scratch folder, and the
    // second case then creates the file.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "the file held other settings" : "no file before");
        if (existing) {
            // The block ends before the dialog opens, so the destructor has written these values
            // to disk by then.
            QSettings seed(QSettings::UserScope, QStringLiteral("QtProject"));
            seed.setValue(QStringLiteral("FileDialog/history"), QStringList{QStringLiteral("file:///srv/eigenes")});
            seed.setValue(QStringLiteral("Andere/Wert"), 7);
        }
        TOpenDialog open;
        open.Filter = QStringLiteral("Datenbanken (*.db)|*.db");
        open.InitialDir = evidence;
        answerWith(db);
        ASSERT_TRUE(open.Execute(nullptr));
        EXPECT_EQ(QFileInfo(open.FileName).canonicalFilePath(), QFileInfo(db).canonicalFilePath());

        QFile file(qtProjectFile());
        if (!existing) {
            EXPECT_FALSE(file.exists()) << "nothing was there: nothing is left";
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Searches the raw text for the start of the evidence folder's name, so a trace under
        // whatever key is found.
        EXPECT_FALSE(text.contains(QStringLiteral("Fall"))) << text.toStdString();
        // Settings that were there before must survive, including the history the dialog itself
        // would normally extend.
        QSettings after(QSettings::UserScope, QStringLiteral("QtProject"));
        EXPECT_EQ(after.value(QStringLiteral("FileDialog/history")).toStringList(),
                  QStringList{QStringLiteral("file:///srv/eigenes")});
        EXPECT_EQ(after.value(QStringLiteral("Andere/Wert")).toInt(), 7);
    }
}

} // namespace
} // namespace orv::test
