// The window's update, elevation, help and about commands as functions over what the
// window lends them, so they run and test without the window itself.
#pragma once

#include "Elevation.h"
#include "StartProcess.h"
#include "UpdateFlow.h"
#include "WebUpdate.h"
#include "WebUpdateWizard.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orv {

inline const QString SElevationOffer = QString::fromUtf8(ElevationOfferText);
inline const QString SNewVersionAvailable = QString::fromUtf8(NewVersionAvailableText);
inline const QString SUpToDate = QString::fromUtf8(UpToDateText);
inline const QString SNoElevationHelper = QString::fromUtf8(NoElevationHelperText);
inline const QString SElevationRefused = QString::fromUtf8(ElevationRefusedText);
inline const QString SElevationFailed = QString::fromUtf8(ElevationFailedText);

// The command of an elevated restart that resumes the update; compared case-sensitively.
inline const QString ElevationCommandUpdate = QString::fromUtf8(ElevationCommandUpdateText);

// What the window lends. Every function must be set except Start.
struct TUpdateHost {
    QWidget* Window = nullptr;          // owner of the message boxes and dialogs
    std::function<bool()> IsAdmin;      // FbIsAdmin
    std::function<void()> SaveSettings; // may throw: the restart then stops
    std::function<void()> ReleaseInstanceMutex;
    std::function<void()> CloseWindow; // the ordinary close
    // Starts a process; StartProcess unless replaced (tests).
    std::function<std::optional<TProcessHandle>(const QString&, const QStringList&, quint16, bool, bool)> Start;
    QString Program; // the program to restart; empty: this one
};

// The program's own executable, as the system started it.
QString ProgramFile();

// Yes/No box; true on Yes.
bool ConfirmBox(QWidget* owner, const QString& text);
// Information box with OK alone.
void InformBox(QWidget* owner, const QString& text);
// Warning box with OK alone.
void WarnBox(QWidget* owner, const QString& text);

// The offer to restart with administrator rights; on Yes command becomes "upd" and
// RestartElevated runs. True when the window was told to close. Where no program can
// ask for the rights, a box says so instead of the offer.
bool ElevationOffer(TUpdateHost& host, QString& command);

// Writes the settings (an error from that escapes and stops the restart) and runs
// "<program> -elev=<command>" with administrator rights. That process shows the update
// wizard alone, installs and ends; this window waits for it, keeping its lock, and takes
// no input meanwhile. When the update asks for the restart, this process (with the
// user's own rights) starts the new version and the window closes: the result is true.
// Otherwise the window stays as it was; a refused or failed elevation says so in a box.
bool RestartElevated(TUpdateHost& host, const QString& command);

// Where the package manager brings updates (UpdateConfig().SelfUpdate false), none of
// the update functions below shows, fetches or installs anything.

// The elevated process's whole work for "-elev=upd": without administrator rights only
// the note of a new version; else the wizard. Returns the process's exit code,
// ElevatedUpdateRestart when the user asked for the restart (0 with the updater off).
// Starts nothing itself.
int RunElevatedUpdate(QWidget* owner, TWebUpdate& update, TWebUpdateWizard& wizard, const TWebUpdateWizardGerman& texts,
                      bool isAdmin);

// For the program block: when the command line carries "-elev=upd", runs the elevated
// update (no main window) and returns its exit code; otherwise nothing.
std::optional<int> RunElevatedCommand();

// Handler of the start-up message: myvalue = value of "elev" (name in any case); runs
// updateAfterElevation when it is exactly "upd".
void HandleStartupMessage(QString& myvalue, const std::function<void()>& updateAfterElevation);

// Prepares and runs the wizard: temporary folder, current folder, texts; afterwards
// starts the new program when the user asked for the restart.
void RunUpdateWizard(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                     const TWebUpdateWizardGerman& texts);

// In the elevated process: the wizard straight away, or a note when the rights are
// still missing.
void UpdateAfterElevation(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                          const TWebUpdateWizardGerman& texts);

// Asks the server; when a newer version is offered, asks the user and runs the wizard.
// With reportUpToDate an up-to-date check says so (the menu command does not).
void CheckForUpdate(TUpdateHost& host, TWebUpdate& update, TWebUpdateWizard& wizard,
                    const TWebUpdateWizardGerman& texts, bool reportUpToDate = false);

// Opens the online help page in the user's browser; the outcome is not checked.
void CallHelp();

// Shows the about box modally.
void ShowAbout(QWidget* owner);

} // namespace orv
