#include "UpdateActions.h"

#include "AboutDialog.h"
#include "UpdateConfig.h"
#include "VLBaseUtils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QUrl>

namespace orv {

namespace {

std::optional<TProcessHandle> start(TUpdateHost& host, const QString& file, const QStringList& params, bool elevate) {
    if (host.Start)
        return host.Start(file, params, SW_SHOWNORMAL_CMD, elevate, false);
    return StartProcess(file, params, SW_SHOWNORMAL_CMD, elevate, false);
}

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
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void InformBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Orvanta"), boxText(text), QMessageBox::Ok, owner);
    box.exec();
}

bool ElevationOffer(TUpdateHost& host, QString& command) {
    if (!ConfirmBox(host.Window, SElevationOffer))
        return false;
    command = ElevationCommandUpdate;
    return RestartElevated(host, command);
}

bool RestartElevated(TUpdateHost& host, const QString& command) {
    host.SaveSettings();
    // The new process must find no lock, or it would count as a second instance.
    host.ReleaseInstanceMutex();
    try {
        auto process = start(host, ProgramFile(), {QStringLiteral("-elev=") + command}, true);
        // The handle closes here; the program does not wait for the new process.
    } catch (...) {
        return false;
    }
    host.CloseWindow();
    return true;
}

void HandleStartupMessage(QString& myvalue, const std::function<void()>& updateAfterElevation) {
    myvalue.clear();
    std::u16string value;
    if (!GetCmdLineValue(value, u"elev", true))
        return;
    myvalue = QString::fromStdU16String(value);
    if (myvalue == ElevationCommandUpdate && updateAfterElevation)
        updateAfterElevation();
}

void RunUpdateWizard(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                     const TWebUpdateWizardGerman& texts) {
    update.TempDirectory = QString::fromStdU16String(GetTempDir().u16string());
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    wizard.SetTexts(texts);
    wizard.Execute(true);
    if (!wizard.RestartRequested())
        return;
    // The new program: the same file name in the folder the update went to.
    const QString program = QDir(update.InstallFolder()).filePath(QFileInfo(ProgramFile()).fileName());
    host.SaveSettings();
    host.ReleaseInstanceMutex();
    start(host, program, {}, false);
    host.CloseWindow();
}

void UpdateAfterElevation(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                          const TWebUpdateWizardGerman& texts) {
    if (!host.IsAdmin()) {
        InformBox(host.Window, SNewVersionAvailable);
        return;
    }
    RunUpdateWizard(host, update, wizard, texts);
}

void CheckForUpdate(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                    const TWebUpdateWizardGerman& texts, bool reportUpToDate) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TCheckResult r = update.Check();
    QApplication::restoreOverrideCursor();
    if (r != TCheckResult::NewVersion) {
        if (reportUpToDate && r == TCheckResult::UpToDate)
            InformBox(host.Window, SUpToDate);
        return;
    }
    if (!host.IsAdmin() || !ConfirmBox(host.Window, SNewVersionAvailable))
        return;
    RunUpdateWizard(host, update, wizard, texts);
}

void CallHelp() { QDesktopServices::openUrl(QUrl(UpdateConfig().HelpUrl)); }

void ShowAbout(QWidget* owner) {
    TAboutDialog dlg(owner);
    dlg.Execute();
}

} // namespace orv
