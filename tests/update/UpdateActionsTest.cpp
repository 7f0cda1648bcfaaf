// The elevation offer, the restart, the start-up command, help and about, with the
// window's part played by closures.
#include "AboutDialog.h"
#include "ProcessLaunch.h"
#include "UpdateActions.h"
#include "UpdateConfig.h"
#include "UpdateTestSupport.h"
#include "VLBaseUtils.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace orv {
namespace {

using test::AnswerNextMessageBox;
using test::TUrlCatcher;

// Plays the window for the functions under test. The closures for saving, releasing, closing and
// starting note themselves in Calls, so a test can compare the whole sequence and not just single
// calls. They capture this, so the object must not be copied or moved. The three flags are read
// when a closure runs and can therefore be set after construction.
struct TRecordingHost {
    QStringList Calls;
    bool Admin = false;
    bool SaveThrows = false;
    bool StartThrows = false;
    QString StartedFile;
    QStringList StartedParams;
    TUpdateHost Host;

    // The elevated start goes through the real launcher and the stand-in helper of the
    // test; a start with the user's rights is only recorded.
    TRecordingHost() {
        // The only closure that leaves no trace in Calls, so asking for the rights does not
        // disturb the expected sequences.
        Host.IsAdmin = [this] { return Admin; };
        Host.SaveSettings = [this] {
            Calls << "save";
            if (SaveThrows)
                throw std::runtime_error("Orvanta.ini ist schreibgeschützt");
        };
        Host.ReleaseInstanceMutex = [this] { Calls << "release"; };
        Host.CloseWindow = [this] { Calls << "close"; };
        Host.Start = [this](const QString& file, const QStringList& params, quint16 show, bool elevate,
                            bool skip) -> std::optional<TProcessHandle> {
            EXPECT_EQ(show, 1);
            EXPECT_FALSE(skip);
            // The call is noted before anything can throw, so Calls shows the attempt even when
            // the start fails. StartProcess then runs the script set up by TStandInPkexec, whose
            // exit code counts as that of the elevated process.
            if (elevate) {
                Calls << "start elevated";
                if (StartThrows)
                    throw std::runtime_error("start");
                return StartProcess(file, params, show, true, skip);
            }
            Calls << "start";
            StartedFile = file;
            StartedParams = params;
            // A handle around an empty TRawProcess makes the optional hold a value, which counts
            // as a successful start although nothing runs.
            return TProcessHandle(detail::TRawProcess{});
        };
    }
};

// The stand-in helper writes what it was asked to run, then ends as the elevated update
// process would.
QByteArray helperEndingWith(int code) {
    return "printf '%s\\n' \"$@\" > \"${0%/*}/called\"; exit " + QByteArray::number(code);
}

const QString SFailed =
    "Der Neustart mit Administratorrechten ist fehlgeschlagen.\nDie Anwendung läuft unverändert weiter.";
const QString SRefused =
    "Der Neustart mit Administratorrechten wurde abgelehnt.\nDie Anwendung läuft unverändert weiter.";

// The elevated process only installs and ends; the new version is started by this,
// the user's own, process, never by the elevated one. The helper gets the program
// itself, with no wrapper that could carry variables into the elevated process.
TEST(RestartElevated, TheUserProcessStartsTheNewVersionOnlyAfterTheElevatedUpdateAskedForIt) {
    // Each row pairs an exit code with the calls and messages it must lead to. Only
    // ElevatedUpdateRestart goes on to release, start and close; 0 ends quietly, 126 gives the
    // refusal text, and 127 and 1 the failure text. The mutex is released before the new version
    // starts, since this process would otherwise still hold it at that moment.
    const struct {
        const char* what;
        int code;
        QStringList calls;
        QStringList boxes;
        bool closes;
    } cases[] = {
        {"installed, restart asked",
         ElevatedUpdateRestart,
         {"save", "start elevated", "release", "start", "close"},
         {},
         true},
        {"wizard left without a restart", 0, {"save", "start elevated"}, {}, false},
        {"password refused", 126, {"save", "start elevated"}, {SRefused}, false},
        {"not allowed", 127, {"save", "start elevated"}, {SFailed}, false},
        {"elevated process broke off", 1, {"save", "start elevated"}, {SFailed}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own helper, so "called" can only come from this run. The folder
        // disappears with the helper, which is why the file is read inside the loop.
        test::TStandInPkexec helper(helperEndingWith(c.code));
        TRecordingHost h;
        // Must exist before the call: RestartElevated waits inside its message box, and the timer
        // in here clicks the box away.
        test::TBoxAnswerer boxes;
        EXPECT_EQ(RestartElevated(h.Host, "upd"), c.closes);
        EXPECT_EQ(h.Calls, c.calls);
        EXPECT_EQ(boxes.Texts, c.boxes);
        // The option value "upd" arrives as -elev=upd, directly after the program and with nothing
        // in front of it.
        EXPECT_EQ(QString::fromUtf8(test::ReadFileBytes(QDir(helper.Folder()).filePath("called"))),
                  ProgramFile() + "\n-elev=upd\n");
        if (c.closes) {
            EXPECT_EQ(h.StartedFile, ProgramFile());
            EXPECT_TRUE(h.StartedParams.isEmpty());
        }
    }
}

TEST(RestartElevated, AStartThatFailsKeepsTheWindowAndSaysSo) {
    // Two ways to fail that must look alike to the user. With an empty body there is no helper and
    // the start yields no handle; with "exit 0" there is one, but the Start closure throws before
    // reaching it.
    for (bool throws : {false, true}) {
        test::TStandInPkexec none(throws ? "exit 0" : "");
        TRecordingHost h;
        h.StartThrows = throws;
        test::TBoxAnswerer boxes;
        EXPECT_FALSE(RestartElevated(h.Host, "upd"));
        EXPECT_EQ(h.Calls, (QStringList{"save", "start elevated"}));
        EXPECT_EQ(boxes.Texts, QStringList{SFailed});
    }
}

TEST(RestartElevated, SettingsErrorStopsBeforeAnythingElse) {
    TRecordingHost h;
    h.SaveThrows = true;
    EXPECT_THROW(RestartElevated(h.Host, "upd"), std::runtime_error);
    EXPECT_EQ(h.Calls, QStringList{"save"}) << "the lock is kept and nothing is started";
}

// Only the absolute /usr/bin/pkexec asks for the password: one planted early in PATH
// is never run.
TEST(RestartElevated, TheHelperIsNeverLookedUpInPath) {
    QTemporaryDir planted;
    QFile fake(planted.filePath("pkexec"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // If it is ever run, this script leaves the file "ran" beside itself, and the test looks for
    // that at the end.
    fake.write("#!/bin/sh\ntouch \"${0%/*}/ran\"\n");
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    fake.close();
    const QByteArray oldPath = qgetenv("PATH");
    // The planted folder goes first, so a search by name would find the fake before a real pkexec.
    // PATH is restored only after StartProcess has returned.
    qputenv("PATH", QFile::encodeName(planted.path()) + ":" + oldPath);
    const QString helper = QString::fromStdU16String(detail::ElevationHelperPath());
    auto process = StartProcess("/bin/true", {}, SW_SHOWNORMAL_CMD, true, false);
    qputenv("PATH", oldPath);
#ifdef _WIN32
    EXPECT_EQ(helper, "runas");
#else
    EXPECT_TRUE(helper.isEmpty() || helper == "/usr/bin/pkexec") << helper.toStdString();
    // An empty helper path means that pkexec is not available here, and then no process may come
    // back.
    EXPECT_EQ(process.has_value(), !helper.isEmpty());
    // Waits up to five seconds for the process to end, so that a fake started with delay would
    // still be noticed. Without a process the loop ends at once.
    for (QDeadlineTimer t(5000); process && !process->Status().Exited && !t.hasExpired();)
        QThread::msleep(20);
    EXPECT_FALSE(QFile::exists(planted.filePath("ran")));
#endif
}

TEST(ElevationOffer, AsksAndRestartsOnlyOnYes) {
    test::TStandInPkexec helper(helperEndingWith(ElevatedUpdateRestart));
    for (bool yes : {false, true}) {
        TRecordingHost h;
        QString command, text;
        // Has to be armed before the call, because ElevationOffer does not return until its box
        // has been answered.
        AnswerNextMessageBox(yes, &text);
        EXPECT_EQ(ElevationOffer(h.Host, command), yes);
        EXPECT_EQ(text, "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\n"
                        "Soll die Anwendung mit Administratorrechten neu gestartet werden?");
        // A "no" leaves the command empty and touches nothing, not even the settings.
        EXPECT_EQ(command, yes ? "upd" : "");
        EXPECT_EQ(h.Calls, (yes ? QStringList{"save", "start elevated", "release", "start", "close"} : QStringList{}));
    }
}

TEST(ElevationOffer, WithoutAnElevationHelperSaysSoInsteadOfOffering) {
    test::TStandInPkexec none("");
    TRecordingHost h;
    QString command, text;
    AnswerNextMessageBox(true, &text);
    // The answer prepared above is yes, and the offer must still come back false without calling
    // the host.
    EXPECT_FALSE(ElevationOffer(h.Host, command));
    EXPECT_EQ(text, "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\n"
                    "Ein Neustart mit Administratorrechten ist auf diesem System nicht möglich, weil kein "
                    "Programm zum Anfordern der Rechte (pkexec) installiert ist.");
    EXPECT_TRUE(command.isEmpty());
    EXPECT_TRUE(h.Calls.isEmpty());
}

TEST(StartupMessage, OnlyElevUpdResumesTheUpdate) {
    // The option name is accepted in any case and after "-" or "/", but its value must be exactly
    // "upd" for the update to run. The value is handed back in myvalue even when it starts
    // nothing, as with "UPD" and "upd2".
    const struct {
        const char16_t* cmdLine;
        const char* myvalue;
        bool runs;
    } cases[] = {
        {u"orvanta -elev=upd", "upd", true},
        {u"orvanta -ELEV=upd", "upd", true},
        {u"orvanta /eLeV=upd", "upd", true},
        {u"orvanta -elev=UPD", "UPD", false},
        {u"orvanta -elev=upd2", "upd2", false},
        {u"orvanta -elev=", "", false},
        {u"orvanta", "", false},
        {u"orvanta -cachedir=/x", "", false},
    };
    for (const auto& c : cases) {
        SetCommandLineForTesting(std::u16string(c.cmdLine));
        // No case expects this value, so a call that left myvalue untouched would fail.
        QString myvalue = "stale";
        int runs = 0;
        HandleStartupMessage(myvalue, [&] { ++runs; });
        EXPECT_EQ(myvalue, c.myvalue) << QString::fromStdU16String(c.cmdLine).toStdString();
        EXPECT_EQ(runs, c.runs ? 1 : 0) << QString::fromStdU16String(c.cmdLine).toStdString();
    }
    // The replaced command line outlives the test; nullopt takes it away again for the tests that
    // follow.
    SetCommandLineForTesting(std::nullopt);
}

TEST(StartupMessage, ElevUpdResumesNothingWhereThePackageManagerUpdates) {
    TUpdateConfig c = DefaultUpdateConfig();
    // Everything else equals the first case of the previous test, so the missing run can only be
    // due to this switch.
    c.SelfUpdate = false;
    SetUpdateConfig(c);
    SetCommandLineForTesting(std::u16string(u"orvanta -elev=upd"));
    QString myvalue;
    int runs = 0;
    HandleStartupMessage(myvalue, [&] { ++runs; });
    SetCommandLineForTesting(std::nullopt);
    SetUpdateConfig(DefaultUpdateConfig());
    EXPECT_EQ(myvalue, "upd") << "still read: it keeps the window from opening the evidence";
    EXPECT_EQ(runs, 0);
}

TEST(UpdateAfterElevation, WithoutRightsOnlyInforms) {
    TRecordingHost h;
    TWebUpdate update;
    update.URL = QUrl("https://127.0.0.1:1/never");
    TWebUpdateWizard wizard(&update);
    QString text;
    // Admin stays false and the prepared answer is yes: even agreeing to the message must not lead
    // to a save, a start or a close.
    AnswerNextMessageBox(true, &text);
    UpdateAfterElevation(h.Host, update, wizard, {});
    EXPECT_EQ(text, "Es ist eine neue Version verfügbar!\n\nMöchten Sie diese laden?");
    EXPECT_TRUE(h.Calls.isEmpty());
}

TEST(Help, OpensTheConfiguredPage) {
    TUrlCatcher catcher;
    // While this handler is set, https addresses go to catcher and no browser opens. It is unset
    // before catcher goes out of scope.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    CallHelp();
    // Changed between two calls to show that CallHelp reads the address anew each time.
    TUpdateConfig c = DefaultUpdateConfig();
    c.HelpUrl = "https://help.example.invalid/orvanta";
    SetUpdateConfig(c);
    CallHelp();
    SetUpdateConfig(DefaultUpdateConfig());
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.Urls.size(), 2);
    EXPECT_EQ(catcher.Urls[0], QUrl(DefaultUpdateConfig().HelpUrl));
    EXPECT_EQ(catcher.Urls[0].scheme(), "https");
    EXPECT_EQ(catcher.Urls[1], QUrl("https://help.example.invalid/orvanta"));
}

TEST(About, ShowsNameVersionDetailsNoticeAndContact) {
    TUpdateConfig c = DefaultUpdateConfig();
    c.LegalNotice = "Impressum: Velmora GmbH";
    c.Contact = "kontakt@example.invalid";
    SetUpdateConfig(c);
    TAboutDialog dlg;
    // The dialog takes its texts from the configuration while it is built, so the defaults can
    // return before the labels are checked.
    SetUpdateConfig(DefaultUpdateConfig());
    auto text = [&](const char* name) {
        auto* l = dlg.findChild<QLabel*>(name);
        return l ? l->text() : QString("<none>");
    };
    EXPECT_EQ(dlg.windowTitle(), "Orvanta");
    EXPECT_EQ(text("appName"), "Velmora Orvanta");
    EXPECT_EQ(text("fileVersion"), "1.1.10.1111");
    EXPECT_EQ(text("productVersion"), "1.1.10.1111");
    EXPECT_EQ(text("fileDescription"), "Forensische Untersuchung der Miniaturansichten in Windows");
    EXPECT_EQ(text("productName"), "Orvanta (Velmora Corvex Modul)");
    EXPECT_EQ(text("internalName"), "Orvanta");
    EXPECT_EQ(text("legalNotice"), "Impressum: Velmora GmbH");
    EXPECT_TRUE(text("contact").contains("mailto:kontakt@example.invalid"));

    // Execute shows it modally until closed.
    test::OnNextModal([](QWidget* w) { w->close(); });
    // Blocks until the dialog is closed, so the closing action had to be set up beforehand; it
    // runs from the dialog's own event loop.
    dlg.Execute();
}

TEST(About, SaysThatUpdatesComeFromThePackageWhereTheUpdaterIsOff) {
    for (const bool selfUpdate : {true, false}) {
        TUpdateConfig c = DefaultUpdateConfig();
        c.SelfUpdate = selfUpdate;
        SetUpdateConfig(c);
        TAboutDialog dlg;
        SetUpdateConfig(DefaultUpdateConfig());
        auto* note = dlg.findChild<QLabel*>("updates");
        // With the updater on, the label must not exist at all; being hidden would not be enough.
        if (selfUpdate) {
            EXPECT_EQ(note, nullptr) << "the program updates itself: nothing to say";
        } else {
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->text(), "Aktualisierungen kommen über die Paketverwaltung.");
            // The dialog is never shown here, so isVisible would be false. isVisibleTo tells
            // whether the label would appear along with the dialog.
            EXPECT_TRUE(note->isVisibleTo(&dlg));
        }
    }
}

} // namespace
} // namespace orv
