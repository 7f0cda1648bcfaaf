// The update wizard: a modal QWizard over TWebUpdate with German texts.
#pragma once

#include "WebUpdate.h"

#include <QString>
#include <QWizard>

// Declared by name, as the class holds pointers to them and no more; the full headers are needed
// in the source file alone.
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;

namespace orv {

// The wizard's texts, German by default (the window layer's).
struct TWebUpdateWizardGerman {
    // Each default is converted from the layer's UTF-8 text of the same name. A caller can thus
    // build this struct, change single texts and pass it to SetTexts().
    QString Welcome = QString::fromUtf8(TUpdateWizardTexts{}.Welcome);
    QString StartButton = QString::fromUtf8(TUpdateWizardTexts{}.StartButton);
    QString NextButton = QString::fromUtf8(TUpdateWizardTexts{}.NextButton);
    QString ExitButton = QString::fromUtf8(TUpdateWizardTexts{}.ExitButton);
    QString RestartButton = QString::fromUtf8(TUpdateWizardTexts{}.RestartButton);
    QString CancelButton = QString::fromUtf8(TUpdateWizardTexts{}.CancelButton);
    QString FailedDownload = QString::fromUtf8(TUpdateWizardTexts{}.FailedDownload);
    QString GetUpdateButton = QString::fromUtf8(TUpdateWizardTexts{}.GetUpdateButton);
    QString NewVersionFound = QString::fromUtf8(TUpdateWizardTexts{}.NewVersionFound);
    QString NewVersion = QString::fromUtf8(TUpdateWizardTexts{}.NewVersion);
    QString NoNewVersionAvail = QString::fromUtf8(TUpdateWizardTexts{}.NoNewVersionAvail);
    QString NewVersionAvail = QString::fromUtf8(TUpdateWizardTexts{}.NewVersionAvail);
    QString CurrentVersion = QString::fromUtf8(TUpdateWizardTexts{}.CurrentVersion);
    QString NoFilesFound = QString::fromUtf8(TUpdateWizardTexts{}.NoFilesFound);
    QString NoUpdateOnServer = QString::fromUtf8(TUpdateWizardTexts{}.NoUpdateOnServer);
    QString CannotConnect = QString::fromUtf8(TUpdateWizardTexts{}.CannotConnect);
    QString WhatsNew = QString::fromUtf8(TUpdateWizardTexts{}.WhatsNew);
    QString License = QString::fromUtf8(TUpdateWizardTexts{}.License);
    QString AcceptLicense = QString::fromUtf8(TUpdateWizardTexts{}.AcceptLicense);
    QString NotAcceptLicense = QString::fromUtf8(TUpdateWizardTexts{}.NotAcceptLicense);
    QString ComponentsAvail = QString::fromUtf8(TUpdateWizardTexts{}.ComponentsAvail);
    QString DownloadingFiles = QString::fromUtf8(TUpdateWizardTexts{}.DownloadingFiles);
    QString CurrentProgress = QString::fromUtf8(TUpdateWizardTexts{}.CurrentProgress);
    QString TotalProgress = QString::fromUtf8(TUpdateWizardTexts{}.TotalProgress);
    QString UpdateComplete = QString::fromUtf8(TUpdateWizardTexts{}.UpdateComplete);
    QString RestartInfo = QString::fromUtf8(TUpdateWizardTexts{}.RestartInfo);
    QString WhatsNewPopup = QString::fromUtf8(TUpdateWizardTexts{}.WhatsNewPopup);
    QString LicensePopup = QString::fromUtf8(TUpdateWizardTexts{}.LicensePopup);
};

// Holds the state of one run beside the widgets. Each result is paired with a flag that tells
// whether it counts yet: FCheck with FChecked, FDownload with FDownloadDone.
class TWebUpdateWizard : public QWizard {
    Q_OBJECT
public:
    // The values are the QWizard page ids, and the lowest, PWelcome, is where the wizard starts.
    // The order must match the layer's TWizardPage, whose values are cast to these; a
    // static_assert in the source file compares three of them.
    enum TPageId { PWelcome, PResult, PNewVersion, PLicense, PComponents, PDownload, PDone };

    // The wizard borrows update: it must not be null and has to outlive the wizard.
    explicit TWebUpdateWizard(TWebUpdate* update, QWidget* parent = nullptr);

    TWebUpdate* WebUpdate() const { return FUpdate; }
    // Replaces the whole set and relabels the widgets at once. Texts put together on entering a
    // page, such as the version lines, follow at the next entry.
    void SetTexts(const TWebUpdateWizardGerman& texts);
    const TWebUpdateWizardGerman& Texts() const { return FTexts; }

    // Shows the wizard modally from its first page; returns when the user closes it.
    // With changeToExeFolder the executable's folder becomes the current folder first.
    int Execute(bool changeToExeFolder);

    // The user pressed "Neu starten" on the last page; the caller starts the new program.
    bool RestartRequested() const { return FRestartRequested; }
    // What the last page of a failed or finished run says (for tests and the log).
    QString ResultText() const;

    // Also stops a running download before the dialog closes.
    void reject() override;

private:
    // Needs all pages and labels to exist.
    void applyTexts();
    // Blocks its caller until the answer is there, while events go on being handled.
    void runCheck();
    // Returns without effect when a download is running or another page is showing.
    void runDownload();
    void showNotepad(const QString& text);

    TWebUpdate* FUpdate;
    TWebUpdateWizardGerman FTexts;
    bool FChecked = false;
    // The initial value is a placeholder and says nothing until FChecked is set.
    TCheckResult FCheck = TCheckResult::UpToDate;
    // True exactly while DownloadAndInstall() is running; reject() relies on it to know whether
    // there is something to cancel.
    bool FDownloading = false;
    // Stays false after a cancel, so a cancelled download does not count as a result.
    bool FDownloadDone = false;
    TDownloadResult FDownload = TDownloadResult::Failed;
    bool FRestartRequested = false;

    // The widgets below are created once in the constructor and belong to their pages through Qt's
    // parent chain; nothing here deletes them.
    QLabel* FWelcomeLabel;
    QLabel* FResultLabel;
    QLabel* FCurrentVersionLabel;
    QLabel* FNewVersionLabel;
    QLabel* FWhatsNewLabel;
    QPlainTextEdit* FWhatsNewText;
    QPlainTextEdit* FLicenseText;
    // The licence page is complete while this one is checked.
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
