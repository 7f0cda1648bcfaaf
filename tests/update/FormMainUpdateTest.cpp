// The main window's update, elevation, help and about entries.
#include "../support/FileSizeLimit.h"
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
#include <QLabel>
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
using test::ReadFileBytes;
using test::TBoxAnswerer;
using test::TStandInPkexec;

// Processes events until done() holds or ms milliseconds have passed. The condition is evaluated
// again for the result, so a change in the last pass still counts; done must therefore be harmless
// to call repeatedly. Tests also use it with a short limit to show that something does not happen.
bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Gives each test its own settings, program and cache folders and replaces dialogs and reports
// with hooks, so a test neither reads the user's files nor waits for input. Whether a form is
// portable depends on an Orvanta.ini in exeDir, which tests create when they need it.
struct FormMainUpdateTest : ::testing::Test {
    QTemporaryDir home, exeDir, caches;
    QString lastInstance; // instance name of the form made last

    void SetUp() override {
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            ::setenv(var, QDir(home.path()).filePath(var).toLocal8Bit().constData(), 1);
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            QDir().mkpath(QString::fromLocal8Bit(std::getenv(var)));
        // Answers a dialog request with no value, so code asking for a path gets no choice. Tests
        // that want to see reports install their own message hook over the one below.
        SetDialogHook([](const TDialogRequest&) { return std::optional<QString>(); });
        SetMessageHook([](const TMessageRequest&) {});
        commandLine("");
        selfUpdate(true); // whatever this build's default
    }
    // Configuration, command line and hooks outlive the fixture. They must be reset here because a
    // test's hook may hold references to its local variables, as the one collecting reports does.
    void TearDown() override {
        SetUpdateConfig(DefaultUpdateConfig());
        SetCommandLineForTesting(std::nullopt);
        SetDialogHook({});
        SetMessageHook({});
    }
    static void selfUpdate(bool on) {
        // Starts from the defaults so that the other fields, such as the help address, stay as
        // configured.
        TUpdateConfig c = DefaultUpdateConfig();
        c.SelfUpdate = on;
        SetUpdateConfig(c);
    }
    // Replaces the whole command line, so a second call drops the earlier extra text. Tests call
    // it before makeForm().
    void commandLine(const QString& extra) {
        SetCommandLineForTesting(
            (QStringLiteral("orvanta -cachedir=") + caches.path() + u' ' + extra).toStdU16String());
    }
    std::unique_ptr<TFormMain> makeForm() {
        TFormMain::TOptions o;
        o.ExeName = exeDir.filePath("orvanta");
        // A random name per form keeps its single-instance lock apart from other forms and from a
        // program running on the same machine.
        o.InstanceName = QStringLiteral("OrvTest") + QUuid::createUuid().toString(QUuid::Id128);
        lastInstance = o.InstanceName;
        return std::make_unique<TFormMain>(o);
    }
};

TEST_F(FormMainUpdateTest, UpdateCheckIsOffInPortableModeOnly) {
    // The order matters: the ini file made in the second round stays in exeDir, so the installed
    // case has to come first. An empty file is enough to switch to portable mode.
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

// A packaged build: the package manager brings updates. The entry is off as in portable
// use, the handler does nothing even when called, "-elev=upd" resumes nothing, and the
// about box says where updates come from.
TEST_F(FormMainUpdateTest, WhereThePackageManagerUpdatesTheWindowOffersNoUpdate) {
    selfUpdate(false);
    test::TStandInPkexec helper(": > \"${0%/*}/called\"; exit 0");
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "installed");
        if (portable) {
            QFile ini(exeDir.filePath("Orvanta.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        }
        commandLine("-elev=upd");
        auto form = makeForm();
        EXPECT_EQ(form->FbIsMobile, portable);
        EXPECT_FALSE(form->miUpdateCheck->isEnabled());
        // An address on this machine, so a request made by mistake would not reach a real server.
        form->WebUpdate.URL = QUrl("https://127.0.0.1:1/must-not-be-asked");
        {
            test::TModalCloser modals;
            for (const bool admin : {false, true}) {
                form->FbIsAdmin = admin;
                // Called directly because triggering the disabled action would not reach the
                // handler. Both values of FbIsAdmin are tried, as the handler may branch on it.
                form->miUpdateCheckClick();
            }
            form->FbIsAdmin = false;
            form->show(); // posts the start-up message with "-elev=upd"
            // First waits for the start-up message to arrive, then allows 300 ms for a window to
            // follow. Without the first wait, an empty list could merely mean that the message had
            // not been handled yet.
            waitUntil([&] { return !form->myvalue.isEmpty(); }, 2000);
            EXPECT_EQ(form->myvalue, "upd");
            waitUntil([&] { return !modals.Shown.isEmpty(); }, 300);
            EXPECT_TRUE(modals.Shown.isEmpty()) << modals.Shown.join(", ").toStdString();
        }
        EXPECT_FALSE(QFile::exists(QDir(helper.Folder()).filePath("called"))) << "no restart with rights";
        EXPECT_TRUE(form->FElevationCommand.isEmpty());

        QString note;
        // Registered before the trigger below, which does not return until the modal box is
        // closed. If the label is absent, note stays empty and the comparison fails.
        OnNextModal([&](QWidget* w) {
            if (auto* l = w->findChild<QLabel*>("updates"))
                note = l->text();
            w->close();
        });
        form->ber1->trigger();
        EXPECT_EQ(note, "Aktualisierungen kommen über die Paketverwaltung.");
        form->close();
    }
}

TEST_F(FormMainUpdateTest, UpdateCheckWithoutRightsOffersTheRestartInstead) {
    // This helper would report success if it were run; the answer false to the box below declines
    // the offer, so it is not needed.
    test::TStandInPkexec helper("exit 0");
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

// "Update Check..." -> "Ja" without rights, with stand-ins for the elevation helper. The
// elevated process only installs; the window keeps its lock meanwhile and, only when
// that process asks for the restart, starts the new program itself (with the user's
// rights) and closes. Otherwise it stays as it was and says why.
TEST_F(FormMainUpdateTest, AfterTheElevatedUpdateTheWindowStartsTheNewVersionItself) {
    const QString offer = "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\n"
                          "Soll die Anwendung mit Administratorrechten neu gestartet werden?";
    const QString failed =
        "Der Neustart mit Administratorrechten ist fehlgeschlagen.\nDie Anwendung läuft unverändert weiter.";
    // Builds a script that writes its arguments one per line to "called" and exits with the given
    // code. The test can thus check the exact command and choose how the elevated run ends.
    auto helper = [](int code) {
        return "printf '%s\\n' \"$@\" > \"${0%/*}/called\"; exit " + QByteArray::number(code);
    };
    // 126 and 127 are pkexec's own codes for a dismissed request and for missing authorisation.
    // Code 0 also leaves the window open; just ElevatedUpdateRestart leads to a restart.
    const struct {
        const char* what;
        QByteArray helper; // body of the stand-in pkexec; empty: none
        QStringList boxes;
        bool restarts;
    } cases[] = {
        {"no helper",
         "",
         {"Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\n"
          "Ein Neustart mit Administratorrechten ist auf diesem System nicht möglich, weil kein Programm zum "
          "Anfordern der Rechte (pkexec) installiert ist."},
         false},
        {"refused (126)",
         helper(126),
         {offer, "Der Neustart mit Administratorrechten wurde abgelehnt.\nDie Anwendung läuft unverändert weiter."},
         false},
        {"not allowed (127)", helper(127), {offer, failed}, false},
        {"update left without restart", helper(0), {offer}, false},
        {"update installed, restart asked", helper(ElevatedUpdateRestart), {offer}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = makeForm();
        // The program the window starts after the update writes its arguments and ends.
        const QString started = exeDir.filePath("started");
        // Rounds share exeDir, so a file left from an earlier round must not pass for a start in
        // this one.
        QFile::remove(started);
        {
            // The block closes the file at its end, so the buffered script is written out before
            // the window can start it.
            QFile program(exeDir.filePath("orvanta"));
            ASSERT_TRUE(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\nexec >/dev/null 2>&1\necho \"run $*\" > '" + started.toUtf8() + "'\n");
            program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        form->FbIsAdmin = false;
        form->show();
        // Lives until the end of the round, because the arguments recorded in its folder are read
        // after the click.
        TStandInPkexec stand(c.helper);
        {
            TBoxAnswerer boxes;
            form->miUpdateCheck->trigger();
            EXPECT_EQ(boxes.Texts, c.boxes);
        }
        EXPECT_EQ(form->isVisible(), !c.restarts);
        EXPECT_EQ(form->InstanceMutex.IsHeld(), !c.restarts);
        // Reads as an implication: where no restart is expected, the elevation command must be
        // empty; in the restart case it is not checked.
        EXPECT_TRUE(form->FElevationCommand.isEmpty() || c.restarts);
        if (!c.helper.isEmpty()) {
            EXPECT_EQ(ReadFileBytes(QDir(stand.Folder()).filePath("called")),
                      exeDir.filePath("orvanta").toUtf8() + "\n-elev=upd\n");
        }
        // Waiting for the final newline avoids reading a half-written file. An expected start gets
        // up to 5 seconds, while 200 ms are enough to look for an unwanted one.
        EXPECT_EQ(waitUntil([&] { return ReadFileBytes(started).endsWith('\n'); }, c.restarts ? 5000 : 200),
                  c.restarts);
        if (c.restarts) {
            // The script echoes "run " followed by its arguments, so nothing after the blank means
            // that none were passed.
            EXPECT_EQ(ReadFileBytes(started), "run \n") << "started by the window, without -elev";
        }
        form->close();
    }
}

TEST_F(FormMainUpdateTest, SettingsThatCannotBeWrittenStopTheRestart) {
    TStandInPkexec helper(": > \"${0%/*}/called\"; exit 0");
    auto form = makeForm();
    form->FbIsAdmin = false;
    form->show();
    const QString ini = form->FUserDataPath + "Orvanta.ini";
    ASSERT_FALSE(form->FUserDataPath.isEmpty());
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Known content, compared again at the end: a failed save must leave the previous settings
        // intact, not truncated or partly overwritten.
        f.write("[Orvanta]\r\nColumns=7\r\n");
    }
    std::vector<TMessageRequest> reports;
    // The save error arrives through this hook, while the restart offer is a message box seen by
    // TBoxAnswerer. That is why the two are counted separately.
    SetMessageHook([&](const TMessageRequest& m) { reports.push_back(m); });
    {
        // The limit spans just the click. The ini file is written before it and read back after
        // it, so neither step is affected.
        test::TFileSizeLimit full(8);
        TBoxAnswerer boxes;
        form->miUpdateCheck->trigger();
        EXPECT_EQ(boxes.Texts.size(), 1) << "the offer, and no box about the restart";
    }
    // Has to be an ASSERT, since the lines below index reports[0].
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(reports[0].Text, "Die Einstellungen konnten nicht gespeichert werden: " + ini + ".");
    EXPECT_FALSE(QFile::exists(QDir(helper.Folder()).filePath("called"))) << "nothing was started";
    EXPECT_TRUE(form->InstanceMutex.IsHeld());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ReadFileBytes(ini), "[Orvanta]\r\nColumns=7\r\n");
    form->close();
}

TEST_F(FormMainUpdateTest, F1OnEveryPageOpensHelpAndUeberShowsTheAboutBox) {
    TUrlCatcher catcher;
    // Sends https addresses to the catcher instead of a browser. The handler is unset before the
    // catcher goes out of scope, because QDesktopServices keeps a pointer to it.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    auto form = makeForm();
    form->show();
    QApplication::setActiveWindow(form.get());
    // F1 is sent as a key press to the page, so the test first makes sure that the window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (int page = 0; page < form->PageControl1->count(); ++page) {
        form->PageControl1->setCurrentIndex(page);
        QTest::keyClick(form->PageControl1->currentWidget(), Qt::Key_F1);
    }
    QDesktopServices::unsetUrlHandler("https");
    // One address per page shows that no page swallows the key and that none opens help twice.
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
    // Upper case on purpose: the option name is matched without regard to case, and myvalue still
    // becomes "upd".
    commandLine("-ELEV=upd");
    auto form = makeForm();
    // Set between construction and show(), because the first show posts the message that resumes
    // the update.
    form->FbIsAdmin = false; // the restart did not bring the rights
    QString text;
    AnswerNextMessageBox(true, &text);
    form->show();
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }));
    // The question is the offer of the new version, not the request to restart with rights,
    // although FbIsAdmin is false.
    EXPECT_EQ(text, "Es ist eine neue Version verfügbar!\n\nMöchten Sie diese laden?");
    EXPECT_EQ(form->myvalue, "upd");

    bool again = false;
    // In the passing case no modal window appears and this timer is still waiting. It must be
    // deleted before the test ends, as its callback refers to the local again. QPointer covers the
    // other case: if the timer is already gone, the pointer is null and the delete does nothing.
    QPointer<QTimer> watch = OnNextModal([&](QWidget* w) {
        again = true;
        w->close();
    });
    form->hide();
    form->show();
    // The result is ignored because running out the 300 ms is the expected outcome.
    waitUntil([&] { return again; }, 300);
    delete watch.data();
    EXPECT_FALSE(again) << "a later show posts nothing";
    form->close();
}

} // namespace
} // namespace orv
