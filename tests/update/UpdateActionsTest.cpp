// The elevation offer, the restart, the start-up command, help and about, with the
// window's part played by closures.
#include "AboutDialog.h"
#include "UpdateActions.h"
#include "UpdateConfig.h"
#include "UpdateTestSupport.h"
#include "VLBaseUtils.h"

#include <QDesktopServices>
#include <QLabel>

#include <gtest/gtest.h>

#include <stdexcept>

namespace orv {
namespace {

using test::AnswerNextMessageBox;
using test::TUrlCatcher;

struct TRecordingHost {
    QStringList Calls;
    bool Admin = false;
    bool SaveThrows = false;
    bool StartThrows = false;
    bool StartSucceeds = true;
    bool NewRuns = true; // the started process takes the instance lock
    QString StartedFile;
    QStringList StartedParams;
    bool StartedElevated = false;
    TUpdateHost Host;

    TRecordingHost() {
        Host.IsAdmin = [this] { return Admin; };
        Host.SaveSettings = [this] {
            Calls << "save";
            if (SaveThrows)
                throw std::runtime_error("Orvanta.ini ist schreibgeschützt");
        };
        Host.ReleaseInstanceMutex = [this] { Calls << "release"; };
        Host.RetakeInstanceMutex = [this] { Calls << "retake"; };
        Host.NewInstanceRuns = [this] { return NewRuns && Calls.contains("start"); };
        Host.CloseWindow = [this] { Calls << "close"; };
        Host.UnobservedMs = 200;
        Host.WhileRunningMs = 200;
        Host.Start = [this](const QString& file, const QStringList& params, quint16 show, bool elevate,
                            bool skip) -> std::optional<TProcessHandle> {
            Calls << "start";
            StartedFile = file;
            StartedParams = params;
            StartedElevated = elevate;
            EXPECT_EQ(show, 1);
            EXPECT_FALSE(skip);
            if (StartThrows)
                throw std::runtime_error("start");
            if (!StartSucceeds)
                return std::nullopt;
            return TProcessHandle(detail::TRawProcess{});
        };
    }
};

TEST(RestartElevated, SavesReleasesStartsElevatedAndClosesOnceTheNewProcessRuns) {
    TRecordingHost h;
    test::TBoxAnswerer boxes;
    EXPECT_TRUE(RestartElevated(h.Host, "upd"));
    EXPECT_EQ(h.Calls, (QStringList{"save", "release", "start", "close"}));
    EXPECT_EQ(h.StartedFile, ProgramFile());
    EXPECT_EQ(h.StartedParams, QStringList{"-elev=upd"});
    EXPECT_TRUE(h.StartedElevated);
    EXPECT_TRUE(boxes.Texts.isEmpty());
}

// Nothing started, an error while starting, or a process that never takes the lock:
// the lock comes back, the window stays, and a box says the restart failed.
TEST(RestartElevated, AStartThatDoesNotComeUpKeepsTheWindowAndTakesTheLockBack) {
    const struct {
        const char* what;
        bool succeeds, throws, runs;
    } cases[] = {
        {"nothing started", false, false, true},
        {"error while starting", true, true, true},
        {"started, never took the lock", true, false, false},
    };
    for (const auto& c : cases) {
        TRecordingHost h;
        h.StartSucceeds = c.succeeds;
        h.StartThrows = c.throws;
        h.NewRuns = c.runs;
        test::TBoxAnswerer boxes;
        EXPECT_FALSE(RestartElevated(h.Host, "upd")) << c.what;
        EXPECT_EQ(h.Calls, (QStringList{"save", "release", "start", "retake"})) << c.what;
        EXPECT_EQ(boxes.Texts, QStringList{"Der Neustart mit Administratorrechten ist fehlgeschlagen.\n"
                                           "Die Anwendung läuft unverändert weiter."})
            << c.what;
    }
}

TEST(RestartElevated, SettingsErrorStopsBeforeAnythingElse) {
    TRecordingHost h;
    h.SaveThrows = true;
    EXPECT_THROW(RestartElevated(h.Host, "upd"), std::runtime_error);
    EXPECT_EQ(h.Calls, QStringList{"save"}) << "the lock is kept and nothing is started";
}

TEST(ElevationOffer, AsksAndRestartsOnlyOnYes) {
    test::TStandInPkexec helper("exit 0");
    for (bool yes : {false, true}) {
        TRecordingHost h;
        QString command, text;
        AnswerNextMessageBox(yes, &text);
        EXPECT_EQ(ElevationOffer(h.Host, command), yes);
        EXPECT_EQ(text, "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\n"
                        "Soll die Anwendung mit Administratorrechten neu gestartet werden?");
        EXPECT_EQ(command, yes ? "upd" : "");
        EXPECT_EQ(h.Calls, (yes ? QStringList{"save", "release", "start", "close"} : QStringList{}));
        if (yes) {
            EXPECT_EQ(h.StartedParams, QStringList{"-elev=upd"});
        }
    }
}

TEST(ElevationOffer, WithoutAnElevationHelperSaysSoInsteadOfOffering) {
    test::TStandInPkexec none("");
    TRecordingHost h;
    QString command, text;
    AnswerNextMessageBox(true, &text);
    EXPECT_FALSE(ElevationOffer(h.Host, command));
    EXPECT_EQ(text, "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\n"
                    "Ein Neustart mit Administratorrechten ist auf diesem System nicht möglich, weil kein "
                    "Programm zum Anfordern der Rechte (pkexec) installiert ist.");
    EXPECT_TRUE(command.isEmpty());
    EXPECT_TRUE(h.Calls.isEmpty());
}

TEST(StartupMessage, OnlyElevUpdResumesTheUpdate) {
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
        QString myvalue = "stale";
        int runs = 0;
        HandleStartupMessage(myvalue, [&] { ++runs; });
        EXPECT_EQ(myvalue, c.myvalue) << QString::fromStdU16String(c.cmdLine).toStdString();
        EXPECT_EQ(runs, c.runs ? 1 : 0) << QString::fromStdU16String(c.cmdLine).toStdString();
    }
    SetCommandLineForTesting(std::nullopt);
}

TEST(UpdateAfterElevation, WithoutRightsOnlyInforms) {
    TRecordingHost h;
    TWebUpdate update;
    update.URL = QUrl("https://127.0.0.1:1/never");
    TWebUpdateWizard wizard(&update);
    QString text;
    AnswerNextMessageBox(true, &text);
    UpdateAfterElevation(h.Host, update, wizard, {});
    EXPECT_EQ(text, "Es ist eine neue Version verfügbar!\n\nMöchten Sie diese laden?");
    EXPECT_TRUE(h.Calls.isEmpty());
}

TEST(Help, OpensTheConfiguredPage) {
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    CallHelp();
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
    dlg.Execute();
}

} // namespace
} // namespace orv
