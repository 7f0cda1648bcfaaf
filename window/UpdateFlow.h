// The update's flow apart from the toolkit: which step follows which answer, which box
// says what, the wizard's pages and texts, and where the offered files lie. Fetching the
// bytes and drawing the boxes stay the skin's.
#pragma once

#include "UiMessage.h"
#include "UpdateControl.h"

#include <optional>
#include <string>
#include <string_view>

namespace orv {

inline constexpr const char* NewVersionAvailableText =
    "Es ist eine neue Version verfügbar!\r\n\r\nMöchten Sie diese laden?";
inline constexpr const char* UpToDateText = "Ihre Version ist auf dem neusten Stand";

// The wizard's caption and texts (UTF-8), German.
inline constexpr const char* UpdateWizardCaption = "Velmora Update Wizard";
struct TUpdateWizardTexts {
    const char* Welcome = "Klicken Sie auf Start, um mit der Updateprüfung zu beginnen...";
    const char* StartButton = "Start";
    const char* NextButton = "Weiter";
    const char* ExitButton = "Verlassen";
    const char* RestartButton = "Neu starten";
    const char* CancelButton = "Abbruch";
    const char* FailedDownload = "Download gescheitert";
    const char* GetUpdateButton = "Update";
    const char* NewVersionFound = "Neue Version gefunden";
    const char* NewVersion = "Neue Version";
    const char* NoNewVersionAvail = "Keine neue Version verfügbar.";
    const char* NewVersionAvail = "Neue Version verfügbar";
    const char* CurrentVersion = "Aktuelle Version";
    const char* NoFilesFound = "Auf dem Server wurden keine Dateien gefunden";
    const char* NoUpdateOnServer = "Kein Update vorhanden auf Server ...";
    const char* CannotConnect = "Keine Verbindung zum Update-Server möglich.";
    const char* WhatsNew = "Was ist neu?";
    const char* License = "Lizenzvereinbarung";
    const char* AcceptLicense = "Ich nehme an";
    const char* NotAcceptLicense = "Ich lehne ab";
    const char* ComponentsAvail = "Verfügbare Anwendungskomponenten";
    const char* DownloadingFiles = "Lade Dateien";
    const char* CurrentProgress = "Verlauf Dateidownload";
    const char* TotalProgress = "Verlauf Update";
    const char* UpdateComplete = "Update ist komplett ...";
    const char* RestartInfo = "Bestätigen Sie den Neustart, um die neue Anwendung zu starten.";
    const char* WhatsNewPopup = "In Notepad ansehen";
    const char* LicensePopup = "View in Notepad";
};

enum class TDownloadResult { Ok, Failed, Cancelled };

// "Update Check...": nothing where the package manager updates; the check itself with
// administrator rights; else the offer to restart with them.
enum class TUpdateCommandStep { Nothing, Check, OfferElevation };
TUpdateCommandStep UpdateCommandStep(bool selfUpdate, bool isAdmin);

// The offer: a warning where no program can ask for the rights, else the Yes/No question.
TUiMessage ElevationOfferMessage(bool elevationAvailable);

// After the check: a newer version is offered only to an administrator, as a Yes/No
// question; an up-to-date answer is reported only when asked for; every other answer
// ends without a box.
enum class TCheckAnswerStep { Nothing, ReportUpToDate, AskDownload };
TCheckAnswerStep CheckAnswerStep(TCheckResult result, bool isAdmin, bool reportUpToDate);

// The start-up message: the value of "elev" (none: no such argument). Only "upd", exact,
// resumes the update: the wizard with the rights, the note of a new version without them.
enum class TStartupStep { Nothing, NoteNewVersion, RunWizard };
TStartupStep StartupStep(const std::optional<std::string>& elevValue, bool selfUpdate, bool isAdmin);

// The wizard's pages and which follows which.
enum class TWizardPage { Welcome, Result, NewVersion, License, Components, Download, Done };
TWizardPage WizardPageAfterCheck(TCheckResult result);
TWizardPage WizardPageAfterNewVersion(bool hasLicense);
TWizardPage WizardPageAfterDownload(TDownloadResult result);
// What the result page says: a finished download's outcome, else the check's.
enum class TWizardResult {
    NoNewVersion,
    NewVersionFound,
    CannotConnect,
    NoUpdateOnServer,
    NoFilesFound,
    FailedDownload,
    UpdateComplete
};
TWizardResult WizardResult(TCheckResult check, std::optional<TDownloadResult> download);
const char* WizardResultText(const TUpdateWizardTexts& texts, TWizardResult result);

// Where an offered file lies: beside the control file, on the same host. The name has
// passed IsSafeUpdateName; its blanks are escaped.
std::string UpdateFileUrl(std::string_view controlUrl, std::string_view name);

} // namespace orv
