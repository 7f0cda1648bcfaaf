// The main window's update, elevation, help and about entries.
#include "Dialogs.h"
#include "UpdateActions.h"
#include "UpdateConfig.h"
#include "UpdateTestSupport.h"
#include "VLBaseUtils.h"
#include "uMain.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

namespace orv {
namespace {

using test::AnswerNextMessageBox;
using test::TUrlCatcher;
using test::OnNextModal;

bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct FormMainUpdateTest : ::testing::Test {
    QTemporaryDir home, exeDir, caches;

    void SetUp() override {
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            ::setenv(var, QDir(home.path()).filePath(var).toLocal8Bit().constData(), 1);
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            QDir().mkpath(QString::fromLocal8Bit(std::getenv(var)));
        SetDialogHook([](const TDialogRequest&) { return std::optional<QString>(); });
        SetMessageHook([](const TMessageRequest&) {});
        commandLine("");
    }
    void TearDown() override {
        SetCommandLineForTesting(std::nullopt);
        SetDialogHook({});
        SetMessageHook({});
    }
    void commandLine(const QString& extra) {
        SetCommandLineForTesting((QStringLiteral("orvanta -cachedir=") + caches.path() + u' ' + extra).toStdU16String());
    }
    std::unique_ptr<TFormMain> makeForm() {
        TFormMain::TOptions o;
        o.ExeName = exeDir.filePath("orvanta");
        o.InstanceName = QStringLiteral("OrvTest") + QUuid::createUuid().toString(QUuid::Id128);
        return std::make_unique<TFormMain>(o);
    }
};

TEST_F(FormMainUpdateTest, UpdateCheckIsOffInPortableModeOnly) {
    for (bool portable : {false, true}) {
        if (portable) {
            QFile ini(exeDir.filePath("Orvanta.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        }
        auto form = makeForm();
        EXPECT_EQ(form->FbIsMobile, portable);
        EXPECT_EQ(form->miUpdateCheck->isEnabled(), !portable);
        EXPECT_EQ(form->WebUpdate.URL.path(), "/files/Orvanta/control.inf");
        EXPECT_EQ(form->WebUpdate.URL.scheme(), "https");
    }
}

TEST_F(FormMainUpdateTest, UpdateCheckWithoutRightsOffersTheRestartInstead) {
    auto form = makeForm();
    form->FbIsAdmin = false;
    form->WebUpdate.URL = QUrl("https://127.0.0.1:1/must-not-be-asked");
    QString text;
    AnswerNextMessageBox(false, &text);
    form->miUpdateCheck->trigger();
    EXPECT_EQ(text, "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\n"
                    "Soll die Anwendung mit Administratorrechten neu gestartet werden?");
    EXPECT_TRUE(form->FElevationCommand.isEmpty());
    EXPECT_TRUE(form->InstanceMutex.IsHeld()) << "declining keeps the single-instance lock";
}

TEST_F(FormMainUpdateTest, F1OnEveryPageOpensHelpAndUeberShowsTheAboutBox) {
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    auto form = makeForm();
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (int page = 0; page < form->PageControl1->count(); ++page) {
        form->PageControl1->setCurrentIndex(page);
        QTest::keyClick(form->PageControl1->currentWidget(), Qt::Key_F1);
    }
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.Urls.size(), form->PageControl1->count());
    EXPECT_EQ(catcher.Urls.value(0), QUrl(UpdateConfig().HelpUrl));

    QString title;
    OnNextModal([&](QWidget* w) {
        title = w->windowTitle();
        w->close();
    });
    form->ber1->trigger();
    EXPECT_EQ(title, "Orvanta");
    form->close();
}

TEST_F(FormMainUpdateTest, ElevUpdResumesTheUpdateOnceAfterTheFirstShow) {
    commandLine("-ELEV=upd");
    auto form = makeForm();
    form->FbIsAdmin = false; // the restart did not bring the rights
    QString text;
    AnswerNextMessageBox(true, &text);
    form->show();
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }));
    EXPECT_EQ(text, "Es ist eine neue Version verfügbar!\n\nMöchten Sie diese laden?");
    EXPECT_EQ(form->myvalue, "upd");

    bool again = false;
    QPointer<QTimer> watch = OnNextModal([&](QWidget* w) {
        again = true;
        w->close();
    });
    form->hide();
    form->show();
    waitUntil([&] { return again; }, 300);
    delete watch.data();
    EXPECT_FALSE(again) << "a later show posts nothing";
    form->close();
}

} // namespace
} // namespace orv
