// The update wizard: a modal QWizard over TWebUpdate with German texts.
#pragma once

#include "WebUpdate.h"

#include <QString>
#include <QWizard>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;

namespace orv {

// The wizard's texts, German by default.
struct TWebUpdateWizardGerman {
    QString Welcome = QStringLiteral("Klicken Sie auf Start, um mit der Updateprüfung zu beginnen...");
    QString StartButton = QStringLiteral("Start");
    QString NextButton = QStringLiteral("Weiter");
    QString ExitButton = QStringLiteral("Verlassen");
    QString RestartButton = QStringLiteral("Neu starten");
    QString CancelButton = QStringLiteral("Abbruch");
    QString FailedDownload = QStringLiteral("Download gescheitert");
    QString GetUpdateButton = QStringLiteral("Update");
    QString NewVersionFound = QStringLiteral("Neue Version gefunden");
    QString NewVersion = QStringLiteral("Neue Version");
    QString NoNewVersionAvail = QStringLiteral("Keine neue Version verfügbar.");
    QString NewVersionAvail = QStringLiteral("Neue Version verfügbar");
    QString CurrentVersion = QStringLiteral("Aktuelle Version");
    QString NoFilesFound = QStringLiteral("Auf dem Server wurden keine Dateien gefunden");
    QString NoUpdateOnServer = QStringLiteral("Kein Update vorhanden auf Server ...");
    QString CannotConnect = QStringLiteral("Keine Verbindung zum Update-Server möglich.");
    QString WhatsNew = QStringLiteral("Was ist neu?");
    QString License = QStringLiteral("Lizenzvereinbarung");
    QString AcceptLicense = QStringLiteral("Ich nehme an");
    QString NotAcceptLicense = QStringLiteral("Ich lehne ab");
    QString ComponentsAvail = QStringLiteral("Verfügbare Anwendungskomponenten");
    QString DownloadingFiles = QStringLiteral("Lade Dateien");
    QString CurrentProgress = QStringLiteral("Verlauf Dateidownload");
    QString TotalProgress = QStringLiteral("Verlauf Update");
    QString UpdateComplete = QStringLiteral("Update ist komplett ...");
    QString RestartInfo = QStringLiteral("Bestätigen Sie den Neustart, um die neue Anwendung zu starten.");
    QString WhatsNewPopup = QStringLiteral("In Notepad ansehen");
    QString LicensePopup = QStringLiteral("View in Notepad");
};

class TWebUpdateWizard : public QWizard {
    Q_OBJECT
public:
    enum TPageId { PWelcome, PResult, PNewVersion, PLicense, PComponents, PDownload, PDone };

    explicit TWebUpdateWizard(TWebUpdate* update, QWidget* parent = nullptr);

    TWebUpdate* WebUpdate() const { return FUpdate; }
    void SetTexts(const TWebUpdateWizardGerman& texts);
    const TWebUpdateWizardGerman& Texts() const { return FTexts; }

    // Shows the wizard modally from its first page; returns when the user closes it.
    // With changeToExeFolder the executable's folder becomes the current folder first.
    int Execute(bool changeToExeFolder);

    // The user pressed "Neu starten" on the last page; the caller starts the new program.
    bool RestartRequested() const { return FRestartRequested; }
    // What the last page of a failed or finished run says (for tests and the log).
    QString ResultText() const;

    void reject() override;

private:
    void applyTexts();
    void runCheck();
    void runDownload();
    void showNotepad(const QString& text);

    TWebUpdate* FUpdate;
    TWebUpdateWizardGerman FTexts;
    bool FChecked = false;
    TCheckResult FCheck = TCheckResult::UpToDate;
    bool FDownloading = false;
    bool FDownloadDone = false;
    TDownloadResult FDownload = TDownloadResult::Failed;
    bool FRestartRequested = false;

    QLabel* FWelcomeLabel;
    QLabel* FResultLabel;
    QLabel* FCurrentVersionLabel;
    QLabel* FNewVersionLabel;
    QLabel* FWhatsNewLabel;
    QPlainTextEdit* FWhatsNewText;
    QPlainTextEdit* FLicenseText;
    QRadioButton* FAccept;
    QRadioButton* FDecline;
    QListWidget* FComponents;
    QLabel* FCurrentProgressLabel;
    QLabel* FTotalProgressLabel;
    QProgressBar* FCurrentProgress;
    QProgressBar* FTotalProgress;
    QLabel* FDoneLabel;
    QLabel* FRestartLabel;
};

} // namespace orv
