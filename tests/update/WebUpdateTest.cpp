// The update check, download and install against a real HTTPS server on 127.0.0.1.
#include "UpdateActions.h"
#include "UpdateConfig.h"
#include "UpdateTestSupport.h"
#include "VLBaseUtils.h"
#include "WebUpdate.h"
#include "WebUpdateWizard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace orv {
namespace {

using namespace orv::test;

// Tests publish the control file here, and offer() puts the program files in the same folder. The
// two paths have to stay in step, because the update asks for the files beside the control file.
constexpr char ControlPath[] = "/files/Orvanta/control.inf";

// The handlers set up by StartDriving write into this through a reference, so a run has to outlive
// the timer that function returns.
struct TWizardRun {
    // The same page reported twice in a row is kept once.
    QList<int> Pages;             // in the order shown
    // Taken the first time a page is seen; empty when the Next button is hidden there.
    QHash<int, QString> NextText; // the Next button's text per page
    QString Result;               // what the last page said
    bool Restart = false;
};

// Walks the wizard like a user once it shows: Start, Weiter, accept the licence, Update,
// then "Neu starten" (or leave) on the last page. Driving ends when the timer goes.
std::unique_ptr<QTimer> StartDriving(TWebUpdateWizard& w, TWizardRun& run, bool acceptLicense = true) {
    // The timer is also the context object of both connections below, so destroying it disconnects
    // them together and nothing touches w or run afterwards.
    auto poll = std::make_unique<QTimer>();
    // A step may spin an event loop of its own, in which the timer fires again; the flag makes
    // such a nested tick return at once. It is shared because the lambda lives on after this
    // function has returned.
    auto busy = std::make_shared<bool>(false);
    QObject::connect(&w, &QWizard::currentIdChanged, poll.get(), [&run](int id) {
        // QWizard reports -1 when no page is current, for instance after a reset; that is not a
        // page shown.
        if (id >= 0 && (run.Pages.isEmpty() || run.Pages.last() != id))
            run.Pages << id;
    });
    QObject::connect(poll.get(), &QTimer::timeout, [&w, &run, acceptLicense, busy] {
        if (*busy || !w.isVisible())
            return;
        *busy = true;
        // Read once, before any step: next() and the clicks below change the current page.
        const int id = w.currentId();
        if (id != TWebUpdateWizard::PDone) {
            EXPECT_FALSE(w.button(QWizard::CustomButton1)->isVisible()) << "page " << id;
        }
        // Has to come before the switch, which leaves the page. A later tick on the same page does
        // not overwrite the first text.
        if (!run.NextText.contains(id))
            run.NextText[id] = w.button(QWizard::NextButton)->isVisible() ? w.button(QWizard::NextButton)->text() : "";
        switch (id) {
        case TWebUpdateWizard::PLicense:
            // Declining: Next has to stay disabled while the licence is not accepted, and
            // rejecting the wizard ends the run on this page.
            if (!acceptLicense) {
                EXPECT_FALSE(w.button(QWizard::NextButton)->isEnabled());
                w.reject();
                break;
            }
            // The choice is found by its visible German label, so a change of that wording has to
            // be made here too.
            for (auto* r : w.findChildren<QRadioButton*>())
                if (r->text() == "Ich nehme an")
                    r->click();
            w.next();
            break;
        case TWebUpdateWizard::PDownload: break; // moves on by itself
        // The result is read before the click, since the click ends the wizard's last page.
        case TWebUpdateWizard::PDone:
            run.Result = w.ResultText();
            EXPECT_TRUE(w.button(QWizard::CustomButton1)->isVisible());
            EXPECT_EQ(w.button(QWizard::CustomButton1)->text(), "Neu starten");
            w.button(QWizard::CustomButton1)->click();
            break;
        // The last page when nothing was installed: it offers leaving but no restart.
        case TWebUpdateWizard::PResult:
            run.Result = w.ResultText();
            EXPECT_EQ(w.button(QWizard::FinishButton)->text(), "Verlassen");
            EXPECT_FALSE(w.button(QWizard::CustomButton1)->isVisible()) << "restart only after an update";
            w.button(QWizard::FinishButton)->click();
            break;
        // Welcome, new version and components need nothing but Next.
        default: w.next();
        }
        *busy = false;
    });
    // May be started before the wizard is shown, as ticks do nothing until it is visible.
    poll->start(10);
    return poll;
}

// Runs the wizard modally while the timer plays the user. The timer is declared after run, so it
// is destroyed first and cannot write into a dead object.
TWizardRun DriveWizard(TWebUpdateWizard& w, bool acceptLicense = true) {
    TWizardRun run;
    auto poll = StartDriving(w, run, acceptLicense);
    // Ends a wizard that got stuck, so that the test fails on its expectations and does not hang.
    // With w as context the call is dropped if the wizard is gone by then, which matters to tests
    // that drive several in a loop.
    QTimer::singleShot(30000, &w, [&w] { w.reject(); });
    w.Execute(false);
    run.Restart = w.RestartRequested();
    return run;
}

// Each test gets its own signer, server and folders; the certificate is made once for the whole
// suite. GoogleTest runs SetUpTestSuite before it constructs the first fixture, so the server
// member can dereference identity.
struct WebUpdateTest : ::testing::Test {
    static void SetUpTestSuite() { identity = new TServerIdentity(MakeServerIdentity()); }
    static void TearDownTestSuite() { delete identity; }
    static TServerIdentity* identity;

    TSigner signer;
    THttpsServer server{*identity};
    QTemporaryDir temp, install;
    TWebUpdate update;

    // Points the updater at the local server. The configuration is global, so a test that changes
    // it starts from UpdateConfig() to keep these values, and TearDown puts the defaults back.
    void SetUp() override {
        TUpdateConfig c = DefaultUpdateConfig();
        c.PublicKey = signer.PublicKey();
        // The server's certificate is self-signed, so the handshake succeeds because it is listed
        // here. A server with another identity is refused.
        c.ExtraCaCertificates = {identity->Certificate};
        c.TransferTimeoutMs = 10000;
        c.SelfUpdate = true; // whatever this build's default, these tests drive the updater
        SetUpdateConfig(c);
        update.URL = QUrl(server.BaseUrl() + ControlPath);
        // The version the tests compare with: 1.1.11 is newer because 11 > 10 in the third part,
        // and 1.1.9.2000 is older because 9 < 10, whatever the fourth part says.
        update.CurrentVersion = "1.1.10.1111";
        update.TempDirectory = temp.path();
        update.InstallDirectory = install.path();
        // Marks the installation as untouched: tests look for "old program" to show that nothing
        // was replaced. The file is flushed and closed when old goes out of scope.
        QFile old(install.filePath("orvanta"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old program");
    }
    void TearDown() override { SetUpdateConfig(DefaultUpdateConfig()); }

    // Publishes a signed control file and the files it names.
    void offer(const QString& version, const QList<TOfferedFile>& files, const QStringList& license = {}) {
        server.Serve(ControlPath, Signed(ControlBody(version, files, {"Schneller", "Kleiner"}, license), signer));
        // The server looks bodies up by the encoded path. Slashes are kept, so "Themes/Graphite
        // Dark.vsf" is served as "Themes/Graphite%20Dark.vsf".
        for (const TOfferedFile& f : files)
            server.Serve("/files/Orvanta/" + QString::fromLatin1(QUrl::toPercentEncoding(f.Name, "/")), f.Content);
    }
};
TServerIdentity* WebUpdateTest::identity = nullptr;

TEST_F(WebUpdateTest, NewerVersionIsFoundDownloadedAndInstalled) {
    offer("1.1.11.0", {{"orvanta", "new program"}, {"Themes/Graphite Dark.vsf", QByteArray(300000, 's')}});
    ASSERT_TRUE(update.NewVersionAvailable());
    EXPECT_EQ(update.Control().WhatsNew, "Schneller\nKleiner");

    qint64 lastAll = -1, total = -1;
    // The third argument counts bytes over all files and may not fall when the next file begins;
    // the fourth is the expected total.
    EXPECT_EQ(update.DownloadAndInstall([&](qsizetype, qint64, qint64 all, qint64 t) {
        EXPECT_GE(all, lastAll);
        lastAll = all;
        total = t;
    }),
              TDownloadResult::Ok);
    // 11 bytes of "new program" plus 300000 of the theme.
    EXPECT_EQ(lastAll, 300011);
    EXPECT_EQ(total, 300011);
    EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "new program");
    EXPECT_EQ(ReadFileBytes(install.filePath("Themes/Graphite Dark.vsf")), QByteArray(300000, 's'));
    // The listing is sorted by character code, so the capital T comes before the small o. An exact
    // match also shows that no helper file stays in the folder.
    EXPECT_EQ(FileListing(install.path()), (QStringList{"Themes/Graphite Dark.vsf", "orvanta"}));
    EXPECT_TRUE(FileListing(temp.path()).isEmpty()) << "the downloads are removed";

    // One request for the control file and one for each of the two files: the download uses the
    // control file already checked and does not fetch it again.
    ASSERT_EQ(server.Requests.size(), 3);
    EXPECT_EQ(server.Requests[1].Path, "/files/Orvanta/orvanta");
    EXPECT_EQ(server.Requests[2].Path, "/files/Orvanta/Themes/Graphite%20Dark.vsf");
    for (const auto& r : server.Requests)
        EXPECT_EQ(r.Agent, "Velmora Orvanta");
}

// A server that keeps each byte coming just within the transfer timeout would hold the
// check for as long as it likes; the check has a deadline of its own.
TEST_F(WebUpdateTest, AControlFileTrickledInByteByByteRunsIntoTheDeadline) {
    // Copied from the current settings, since the signer's key and the certificate from SetUp are
    // still needed.
    TUpdateConfig c = UpdateConfig();
    c.ControlFetchDeadlineMs = 400;
    SetUpdateConfig(c);
    const QByteArray control = Signed(ControlBody("1.1.11.0", {{"orvanta", "new program"}}), signer);
    // At 20 ms a byte, about 20 bytes arrive within the 400 ms, fewer than the signature alone
    // takes up. Each gap is far below the transfer timeout of 10000 ms, so that timeout cannot be
    // what ends the check.
    server.ServeSlowly(ControlPath, control, 20);
    EXPECT_EQ(update.Check(), TCheckResult::CannotConnect);
    EXPECT_LT(server.SlowBytesSent, control.size()) << "the check waited for the whole file";
    EXPECT_TRUE(update.Control().Files.isEmpty());

    // The same file at full speed is read.
    server.Serve(ControlPath, control);
    // Serve also took the path off the slow list. Success with the same bytes shows that the pace,
    // not the content, caused the failure above.
    EXPECT_EQ(update.Check(), TCheckResult::NewVersion);
}

TEST_F(WebUpdateTest, WizardWalksFromStartToRestart) {
    offer("1.1.11.0", {{"orvanta", "new program"}}, {"Bedingungen"});
    TWebUpdateWizard wizard(&update);
    const TWizardRun run = DriveWizard(wizard);
    using W = TWebUpdateWizard;
    // The licence page is part of the walk here because the offer carries licence text.
    EXPECT_EQ(run.Pages,
              (QList<int>{W::PWelcome, W::PNewVersion, W::PLicense, W::PComponents, W::PDownload, W::PDone}));
    EXPECT_EQ(run.NextText[W::PWelcome], "Start");
    EXPECT_EQ(run.NextText[W::PNewVersion], "Weiter");
    EXPECT_EQ(run.NextText[W::PComponents], "Update");
    EXPECT_EQ(run.Result, "Update ist komplett ...");
    EXPECT_TRUE(run.Restart);
    EXPECT_EQ(wizard.windowTitle(), "Velmora Update Wizard");
    EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "new program");
}

// The elevated process of "-elev=upd": it installs and hands the restart request back as
// its exit code; without the rights it only says that a new version exists.
TEST_F(WebUpdateTest, TheElevatedUpdateInstallsAndHandsTheRestartBack) {
    offer("1.1.11.0", {{"orvanta", "new program"}});
    {
        TWebUpdateWizard wizard(&update);
        QString text;
        // Set up beforehand, because the next call blocks in the message box until it is answered.
        AnswerNextMessageBox(true, &text);
        EXPECT_EQ(RunElevatedUpdate(nullptr, update, wizard, {}, false), 0);
        EXPECT_EQ(text, "Es ist eine neue Version verfügbar!\n\nMöchten Sie diese laden?");
        // Without the rights the box appears without asking the server, and answering Yes loads
        // nothing.
        EXPECT_TRUE(server.Requests.isEmpty());
        EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "old program");
    }
    TWebUpdateWizard wizard(&update);
    TWizardRun run;
    // RunElevatedUpdate runs the wizard itself, so the driver is started on its own here and not
    // through DriveWizard.
    auto poll = StartDriving(wizard, run);
    EXPECT_EQ(RunElevatedUpdate(nullptr, update, wizard, {}, true), ElevatedUpdateRestart);
    EXPECT_EQ(run.Result, "Update ist komplett ...");
    EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "new program");
}

TEST_F(WebUpdateTest, DecliningTheLicenceInstallsNothing) {
    offer("1.1.11.0", {{"orvanta", "new program"}}, {"Bedingungen"});
    TWebUpdateWizard wizard(&update);
    const TWizardRun run = DriveWizard(wizard, false);
    // Rejecting leads to no further page, so the licence page stays the last one recorded.
    EXPECT_EQ(run.Pages.last(), TWebUpdateWizard::PLicense);
    EXPECT_FALSE(run.Restart);
    EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "old program");
}

TEST_F(WebUpdateTest, NothingNewerMeansNoUpdate) {
    // Every case has one reason to refuse. Both control files with a missing or foreign signature
    // claim 9.0, so the version cannot be what stops them; they are reported like an ordinary
    // "nothing new". "1.1.11" without files does count as newer than 1.1.10.1111, which is why it
    // gets a message of its own.
    const struct {
        const char* what;
        QByteArray control;
        TCheckResult expected;
        const char* wizardSays;
    } cases[] = {
        {"same version", Signed(ControlBody("1.1.10.1111", {{"orvanta", "x"}}), signer), TCheckResult::UpToDate,
         "Keine neue Version verfügbar."},
        {"older version", Signed(ControlBody("1.1.9.2000", {{"orvanta", "x"}}), signer), TCheckResult::UpToDate,
         "Keine neue Version verfügbar."},
        {"newer without files", Signed(ControlBody("1.1.11", {}), signer), TCheckResult::NoFilesFound,
         "Auf dem Server wurden keine Dateien gefunden"},
        {"signed by someone else", Signed(ControlBody("9.0", {{"orvanta", "evil"}}), TSigner()), TCheckResult::UpToDate,
         "Keine neue Version verfügbar."},
        {"unsigned", ControlBody("9.0", {{"orvanta", "evil"}}), TCheckResult::UpToDate,
         "Keine neue Version verfügbar."},
        {"not a control file", "<html>Wartung</html>", TCheckResult::UpToDate, "Keine neue Version verfügbar."},
    };
    for (const auto& c : cases) {
        server.Serve(ControlPath, c.control);
        // The program file is really there, so a wrongly started download would succeed and be
        // noticed below.
        server.Serve("/files/Orvanta/orvanta", "evil");
        server.Requests.clear();
        EXPECT_EQ(update.Check(), c.expected) << c.what;
        EXPECT_FALSE(update.NewVersionAvailable()) << c.what;
        // Without an accepted offer there is nothing to install, and the call fails without a
        // request for a program file.
        EXPECT_EQ(update.DownloadAndInstall(), TDownloadResult::Failed) << c.what;

        TWebUpdateWizard wizard(&update);
        const TWizardRun run = DriveWizard(wizard);
        EXPECT_EQ(run.Pages, (QList<int>{TWebUpdateWizard::PWelcome, TWebUpdateWizard::PResult})) << c.what;
        EXPECT_EQ(run.Result, QString::fromUtf8(c.wizardSays)) << c.what;
        // The check, the question for a new version and the wizard may each fetch the control
        // file, so the paths are compared and not the number of requests.
        for (const auto& r : server.Requests)
            EXPECT_EQ(r.Path, ControlPath) << c.what << ": nothing but the control file is fetched";
        EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "old program") << c.what;
    }
}

TEST_F(WebUpdateTest, UnreachableOrUntrustedServerIsNoNewVersion) {
    offer("1.1.11.0", {{"orvanta", "new program"}});
    quint16 closedPort = 0;
    {
        // The system picks a free port, and closing the probe at the end of the block leaves
        // nobody listening on it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    // Its control file is signed with the right key, so the certificate is the one thing wrong
    // with this server.
    THttpsServer stranger(MakeServerIdentity()); // certificate nobody vouches for
    stranger.Serve(ControlPath, Signed(ControlBody("1.1.11.0", {{"orvanta", "x"}}), signer));

    // A server that answers but has no control file at the path is told apart from one with which
    // no connection comes about. The plain http case talks to the HTTPS port.
    const struct {
        const char* what;
        QString url;
        TCheckResult expected;
        const char* wizardSays;
    } cases[] = {
        {"nothing listening", QString("https://127.0.0.1:%1%2").arg(closedPort).arg(ControlPath),
         TCheckResult::CannotConnect, "Keine Verbindung zum Update-Server möglich."},
        {"untrusted certificate", stranger.BaseUrl() + ControlPath, TCheckResult::CannotConnect,
         "Keine Verbindung zum Update-Server möglich."},
        {"plain http", QString("http://127.0.0.1:%1%2").arg(server.Port()).arg(ControlPath),
         TCheckResult::CannotConnect, "Keine Verbindung zum Update-Server möglich."},
        {"no control file there", server.BaseUrl() + "/Orvanta/control.inf", TCheckResult::NoUpdateOnServer,
         "Kein Update vorhanden auf Server ..."},
    };
    for (const auto& c : cases) {
        update.URL = QUrl(c.url);
        EXPECT_EQ(update.Check(), c.expected) << c.what;
        EXPECT_FALSE(update.NewVersionAvailable()) << c.what;
        TWebUpdateWizard wizard(&update);
        EXPECT_EQ(DriveWizard(wizard).Result, QString::fromUtf8(c.wizardSays)) << c.what;
    }
    // The handshake fails before any HTTP is sent, so even the path stays unknown to that server.
    EXPECT_TRUE(stranger.Requests.isEmpty()) << "no request goes to a server that failed the certificate check";
}

TEST_F(WebUpdateTest, TamperedDownloadIsNotInstalled) {
    const QByteArray good = "new program";
    // The intact a.dll comes first in the list. Its absence from the folder later shows that
    // installing waits until every file has passed its check.
    offer("1.1.11.0", {{"a.dll", "library"}, {"orvanta", good}});
    // "new progrAm" has the same 11 bytes in length as the good file, so a size check would miss
    // it; the other two are 19 and 5 bytes long.
    const struct {
        const char* what;
        QByteArray served;
    } cases[] = {
        {"changed byte", "new progrAm"},
        {"appended", good + "+payload"},
        {"cut short", good.left(5)},
    };
    for (const auto& c : cases) {
        server.Serve("/files/Orvanta/orvanta", c.served);
        // The control file is untouched and still properly signed, so the offer stands in every
        // round and the refusal comes from the file's content.
        ASSERT_TRUE(update.NewVersionAvailable()) << c.what;
        EXPECT_EQ(update.DownloadAndInstall(), TDownloadResult::Failed) << c.what;
        EXPECT_EQ(FileListing(install.path()), QStringList{"orvanta"})
            << c.what << ": not even the good file is installed";
        EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "old program") << c.what;

        TWebUpdateWizard wizard(&update);
        const TWizardRun run = DriveWizard(wizard);
        EXPECT_EQ(run.Pages.last(), TWebUpdateWizard::PResult) << c.what;
        EXPECT_EQ(run.Result, "Download gescheitert") << c.what;
        EXPECT_FALSE(run.Restart) << c.what;
        EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "old program") << c.what;
        EXPECT_TRUE(FileListing(temp.path()).isEmpty()) << c.what;
    }
}

TEST_F(WebUpdateTest, CancelledDownloadInstallsNothing) {
    offer("1.1.11.0", {{"a.dll", QByteArray(200000, 'a')}, {"orvanta", "new program"}});
    ASSERT_TRUE(update.NewVersionAvailable());
    // Cancels from inside the progress callback, while the download is still running, and expects
    // a result distinct from Failed.
    EXPECT_EQ(update.DownloadAndInstall([&](qsizetype, qint64, qint64, qint64) { update.Cancel(); }),
              TDownloadResult::Cancelled);
    EXPECT_EQ(FileListing(install.path()), QStringList{"orvanta"});
    EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "old program");
    EXPECT_TRUE(FileListing(temp.path()).isEmpty());
}

// The menu command: asks only when something newer is offered and the rights are there.
TEST_F(WebUpdateTest, CheckForUpdateAsksOnlyWhenThereIsSomethingToLoad) {
    // The box needs both a newer version and the rights; each of the first two cases lacks one of
    // them.
    const struct {
        const char* what;
        const char* offered;
        bool admin;
        bool asks;
    } cases[] = {
        {"up to date", "1.1.10.1111", true, false},
        {"newer, no rights", "1.1.11", false, false},
        {"newer, declined", "1.1.11", true, true},
    };
    for (const auto& c : cases) {
        offer(c.offered, {{"orvanta", "new program"}});
        server.Requests.clear();
        TUpdateHost host;
        host.IsAdmin = [&] { return c.admin; };
        QString asked;
        // The timer may end and delete itself after the first modal window, so a QPointer, which
        // then turns null, holds it.
        QPointer<QTimer> watch = OnNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Any other modal window is closed and noted, so a wizard opened by mistake fails the
            // comparison below and does not block the test.
            asked = box ? box->text() : "<not a box>";
            box ? box->button(QMessageBox::No)->click() : void(w->close());
        });
        TWebUpdateWizard wizard(&update);
        CheckForUpdate(host, update, wizard, {});
        // Stops a watch that saw no box. Otherwise it would run on into the next round and write
        // to variables that are gone.
        delete watch.data();
        EXPECT_EQ(asked, c.asks ? "Es ist eine neue Version verfügbar!\n\nMöchten Sie diese laden?" : "") << c.what;
        // The one request is the check itself; asking the user and being declined cost no further
        // one.
        EXPECT_EQ(server.Requests.size(), 1) << c.what;
        EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "old program") << c.what;
    }
}

// Where the package manager owns the installation, a newer version on the server changes
// nothing: no request, no box, no wizard, no file written, by any way in.
TEST_F(WebUpdateTest, WithTheUpdaterOffNothingIsAskedShownOrInstalled) {
    offer("1.1.11", {{"orvanta", "new program"}});
    // Leaves a valid offer in update, so the calls below are stopped by the switch and not by a
    // lack of something to install.
    ASSERT_EQ(update.Check(), TCheckResult::NewVersion); // an offer found before the switch
    server.Requests.clear();
    TUpdateConfig c = UpdateConfig();
    c.SelfUpdate = false;
    SetUpdateConfig(c);

    TModalCloser modals;
    // Comes before the next Check, while the offer found above is still the latest result.
    EXPECT_EQ(update.DownloadAndInstall(), TDownloadResult::Failed);
    EXPECT_EQ(update.Check(), TCheckResult::NoUpdateOnServer) << "not \"up to date\": nothing was asked";
    EXPECT_FALSE(update.NewVersionAvailable());
    TUpdateHost host;
    host.IsAdmin = [] { return true; };
    // One lambda is assigned to all three callbacks, so a call to any of them fails the test.
    host.SaveSettings = host.ReleaseInstanceMutex = host.CloseWindow = [] { ADD_FAILURE() << "touched the window"; };
    TWebUpdateWizard wizard(&update);
    CheckForUpdate(host, update, wizard, {}, true);
    UpdateAfterElevation(host, update, wizard, {});
    EXPECT_EQ(RunElevatedUpdate(nullptr, update, wizard, {}, true), 0);
    EXPECT_EQ(RunElevatedUpdate(nullptr, update, wizard, {}, false), 0);
    // Lets queued events run, so that a window or request put off until later would still show up
    // in the checks.
    QCoreApplication::processEvents();

    EXPECT_TRUE(modals.Shown.isEmpty()) << modals.Shown.join(", ").toStdString();
    EXPECT_TRUE(server.Requests.isEmpty());
    EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "old program");
    EXPECT_EQ(FileListing(install.path()), QStringList{"orvanta"});
    EXPECT_TRUE(FileListing(temp.path()).isEmpty());
}

TEST_F(WebUpdateTest, AcceptedUpdateRunsTheWizardAndStartsTheNewProgram) {
    offer("1.1.11", {{"orvanta", "new program"}});
    QStringList calls;
    QString started;
    // Starts as true, so the check at the end passes only if Start was really called with false.
    bool elevated = true;
    TUpdateHost host;
    host.IsAdmin = [] { return true; };
    host.SaveSettings = [&] { calls << "save"; };
    host.ReleaseInstanceMutex = [&] { calls << "release"; };
    host.CloseWindow = [&] { calls << "close"; };
    // Hands back no process; the window is closed all the same, as the list of calls shows.
    host.Start = [&](const QString& file, const QStringList&, quint16, bool elevate, bool) {
        calls << "start";
        started = file;
        elevated = elevate;
        return std::optional<TProcessHandle>();
    };
    TWebUpdateWizard wizard(&update);
    TWizardRun run;
    // The driver and the box's answer are both set up before CheckForUpdate, which blocks. The box
    // comes first, and the driver waits until the wizard is visible.
    auto poll = StartDriving(wizard, run);
    AnswerNextMessageBox(true);
    TWebUpdateWizardGerman texts;
    texts.ExitButton = "Verlassen"; // the texts handed in are the ones shown
    texts.Welcome = "Willkommen";
    CheckForUpdate(host, update, wizard, texts);
    EXPECT_EQ(wizard.Texts().Welcome, "Willkommen");
    EXPECT_EQ(run.Pages.last(), TWebUpdateWizard::PDone);
    EXPECT_EQ(ReadFileBytes(install.filePath("orvanta")), "new program");
    // The order matters: settings are saved and the instance mutex is released before the new
    // program starts, so it does not run into its predecessor, and the old window closes last.
    EXPECT_EQ(calls, (QStringList{"save", "release", "start", "close"}));
    // The folder is the update's install directory; the file name is taken from ProgramFile().
    EXPECT_EQ(started, QDir(install.path()).filePath(QFileInfo(ProgramFile()).fileName()));
    EXPECT_FALSE(elevated);
    // CheckForUpdate sets the temporary directory itself, replacing the fixture's folder, so this
    // test does not look into temp for leftovers.
    EXPECT_EQ(update.TempDirectory, QString::fromStdU16String(GetTempDir().u16string()));
}

} // namespace
} // namespace orv
