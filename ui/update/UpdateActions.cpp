#include "UpdateActions.h"

#include "AboutDialog.h"
#include "UCheckPrivileges.h"
#include "UpdateConfig.h"
#include "VLBaseUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

namespace orv {

namespace {

std::optional<TProcessHandle> start(TUpdateHost& host, const QString& file, const QStringList& params, bool elevate) {
    // A starter set in the host replaces StartProcess with the same arguments. The final false
    // keeps the check that the file exists.
    if (host.Start)
        return host.Start(file, params, SW_SHOWNORMAL_CMD, elevate, false);
    return StartProcess(file, params, SW_SHOWNORMAL_CMD, elevate, false);
}

// Runs a call when the scope ends.
class TFinallyCall {
public:
    explicit TFinallyCall(std::function<void()> f) : FFunc(std::move(f)) {}
    // The function must be set and must not throw: an exception leaving a destructor ends the
    // program.
    ~TFinallyCall() { FFunc(); }
    TFinallyCall(const TFinallyCall&) = delete;
    TFinallyCall& operator=(const TFinallyCall&) = delete;

private:
    std::function<void()> FFunc;
};

// The box texts use Windows line breaks; Qt wants plain ones.
QString boxText(const QString& text) {
    QString t = text;
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

QString ProgramFile() { return QCoreApplication::applicationFilePath(); }

bool ConfirmBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Orvanta"), boxText(text), QMessageBox::Yes | QMessageBox::No,
                    owner);
    // Only the labels change, the buttons keep their roles: Enter gives Yes, while Escape or
    // closing the box counts as No.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void InformBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Orvanta"), boxText(text), QMessageBox::Ok, owner);
    box.exec();
}

void WarnBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Orvanta"), boxText(text), QMessageBox::Ok, owner);
    box.exec();
}

bool ElevationOffer(TUpdateHost& host, QString& command) {
    const TUiMessage offer = ElevationOfferMessage(ElevationAvailable());
    if (offer.Buttons != TMessageButtons::YesNo) {
        WarnBox(host.Window, QString::fromStdString(offer.Text));
        return false;
    }
    if (!ConfirmBox(host.Window, QString::fromStdString(offer.Text)))
        return false;
    const QString before = command;
    command = ElevationCommandUpdate;
    const bool closing = RestartElevated(host, command);
    if (!closing)
        command = before;
    return closing;
}

namespace {

// The elevated process's exit code, or nullopt when its end cannot be observed.
std::optional<int> awaitEnd(TProcessHandle& process) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Override cursors stack, so each one set needs one restore; the guard does it on every way
    // out of the loop.
    const TFinallyCall restoreCursor([] { QApplication::restoreOverrideCursor(); });
    for (;;) {
        const detail::TProcessStatus status = process.Status();
        // Tested before Exited: a process whose state cannot be read never reports an end, and the
        // loop would run forever.
        if (!status.Known)
            return std::nullopt;
        if (status.Exited)
            return status.ExitCode;
        // The window repaints meanwhile but takes no clicks or keys.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        // processEvents returns as soon as nothing is pending, so without this pause the loop
        // would keep a processor busy.
        QThread::msleep(20);
    }
}

} // namespace

bool RestartElevated(TUpdateHost& host, const QString& command) {
    // Stands outside the try block below, so a failed save reaches the caller before any process
    // is started.
    host.SaveSettings();
    const QString program = host.Program.isEmpty() ? ProgramFile() : host.Program;
    std::optional<TProcessHandle> process = [&]() -> std::optional<TProcessHandle> {
        try {
            return start(host, program, {QString::fromStdString(ElevationArgument(command.toStdString()))}, true);
        } catch (...) {
            // An exception from the starter is treated like a launch that gave no process.
            return std::nullopt;
        }
    }();
    // Three cases are told apart: not started (false, nullopt), started but its end not observable
    // (true, nullopt), and ended with a code, such as (true, 0).
    const TElevatedEnd end = ElevatedProcessEnded(process.has_value(), process ? awaitEnd(*process) : std::nullopt);
    if (end.StartNewVersion) {
        // Released only now, so the lock is held during the whole wait, yet the new version does
        // not find it still taken by this process.
        host.ReleaseInstanceMutex();
        start(host, program, {}, false);
        host.CloseWindow();
        return true;
    }
    if (end.Warning)
        WarnBox(host.Window, QString::fromStdString(*end.Warning));
    return false;
}

void HandleStartupMessage(QString& myvalue, const std::function<void()>& updateAfterElevation) {
    myvalue.clear();
    std::u16string value;
    if (!GetCmdLineValue(value, u"elev", true))
        return;
    myvalue = QString::fromStdU16String(value);
    // Whether the rights came along is the resumed step's own question.
    if (StartupStep(myvalue.toStdString(), UpdateConfig().SelfUpdate, true) != TStartupStep::Nothing &&
        updateAfterElevation)
        updateAfterElevation();
}

void RunUpdateWizard(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                     const TWebUpdateWizardGerman& texts) {
    update.TempDirectory = QString::fromStdU16String(GetTempDir().u16string());
    // Relative paths now resolve against the program's folder, wherever the user started it from.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    wizard.SetTexts(texts);
    wizard.Execute(true);
    if (!wizard.RestartRequested())
        return;
    // The new program: the same file name in the folder the update went to.
    const QString program = QDir(update.InstallFolder()).filePath(QFileInfo(ProgramFile()).fileName());
    // If saving throws, the mutex is still held and the window still open, because both steps come
    // later.
    host.SaveSettings();
    host.ReleaseInstanceMutex();
    start(host, program, {}, false);
    host.CloseWindow();
}

int RunElevatedUpdate(QWidget* owner, TWebUpdate& update, TWebUpdateWizard& wizard, const TWebUpdateWizardGerman& texts,
                      bool isAdmin) {
    switch (StartupStep(ElevationCommandUpdateText, UpdateConfig().SelfUpdate, isAdmin)) {
    case TStartupStep::Nothing: return 0;
    case TStartupStep::NoteNewVersion: InformBox(owner, SNewVersionAvailable); return 0;
    case TStartupStep::RunWizard: break;
    }
    update.TempDirectory = QString::fromStdU16String(GetTempDir().u16string());
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    wizard.SetTexts(texts);
    wizard.Execute(true);
    return wizard.RestartRequested() ? ElevatedUpdateRestart : 0;
}

std::optional<int> RunElevatedCommand() {
    std::u16string value;
    // Nullopt means there was no such command and normal start-up goes on; 0 means the command ran
    // and the process can end.
    if (!GetCmdLineValue(value, u"elev", true) || QString::fromStdU16String(value) != ElevationCommandUpdate)
        return std::nullopt;
    // Declared before the wizard, which gets a pointer to it, and therefore destroyed after it.
    TWebUpdate update;
    update.URL = UpdateConfig().ControlUrl(ControlPathFirstInstance);
    TWebUpdateWizard wizard(&update);
    return RunElevatedUpdate(nullptr, update, wizard, {}, IsAdministrator());
}

void UpdateAfterElevation(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                          const TWebUpdateWizardGerman& texts) {
    switch (StartupStep(ElevationCommandUpdateText, UpdateConfig().SelfUpdate, host.IsAdmin())) {
    case TStartupStep::Nothing: return;
    case TStartupStep::NoteNewVersion: InformBox(host.Window, SNewVersionAvailable); return;
    case TStartupStep::RunWizard: RunUpdateWizard(host, update, wizard, texts); return;
    }
}

void CheckForUpdate(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                    const TWebUpdateWizardGerman& texts, bool reportUpToDate) {
    if (!UpdateConfig().SelfUpdate)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TCheckResult r = update.Check();
    QApplication::restoreOverrideCursor();
    switch (CheckAnswerStep(r, host.IsAdmin(), reportUpToDate)) {
    case TCheckAnswerStep::Nothing: return;
    case TCheckAnswerStep::ReportUpToDate: InformBox(host.Window, SUpToDate); return;
    case TCheckAnswerStep::AskDownload:
        if (ConfirmBox(host.Window, SNewVersionAvailable))
            RunUpdateWizard(host, update, wizard, texts);
        return;
    }
}

void CallHelp() { QDesktopServices::openUrl(QUrl(UpdateConfig().HelpUrl)); }

void ShowAbout(QWidget* owner) {
    TAboutDialog dlg(owner);
    dlg.Execute();
}

} // namespace orv
