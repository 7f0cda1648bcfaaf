// The window's update, elevation, help and about commands as functions over what the
// window lends them, so they run and test without the window itself.
#pragma once

#include "StartProcess.h"
#include "WebUpdate.h"
#include "WebUpdateWizard.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orv {

inline const QString SElevationOffer = QStringLiteral(
    "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\r\n"
    "Soll die Anwendung mit Administratorrechten neu gestartet werden?");
inline const QString SNewVersionAvailable =
    QStringLiteral("Es ist eine neue Version verfügbar!\r\n\r\nMöchten Sie diese laden?");
inline const QString SUpToDate = QStringLiteral("Ihre Version ist auf dem neusten Stand");
inline const QString SNoElevationHelper = QStringLiteral(
    "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\r\n"
    "Ein Neustart mit Administratorrechten ist auf diesem System nicht möglich, weil kein Programm "
    "zum Anfordern der Rechte (pkexec) installiert ist.");
inline const QString SElevationRefused = QStringLiteral(
    "Der Neustart mit Administratorrechten wurde abgelehnt.\r\nDie Anwendung läuft unverändert weiter.");
inline const QString SElevationFailed = QStringLiteral(
    "Der Neustart mit Administratorrechten ist fehlgeschlagen.\r\nDie Anwendung läuft unverändert weiter.");

// The command of an elevated restart that resumes the update; compared case-sensitively.
inline const QString ElevationCommandUpdate = QStringLiteral("upd");

// What the window lends. Every function must be set except Start.
struct TUpdateHost {
    QWidget* Window = nullptr;                 // owner of the message boxes and dialogs
    std::function<bool()> IsAdmin;             // FbIsAdmin
    std::function<void()> SaveSettings;        // may throw: the restart then stops
    std::function<void()> ReleaseInstanceMutex;
    std::function<void()> RetakeInstanceMutex; // after a restart that did not come up
    std::function<bool()> NewInstanceRuns;     // another process holds the instance lock
    std::function<void()> CloseWindow;         // the ordinary close
    // Starts a process; StartProcess unless replaced (tests).
    std::function<std::optional<TProcessHandle>(const QString&, const QStringList&, quint16, bool, bool)> Start;
    QString Program;                           // the program to restart; empty: this one
    // How long a restart waits for the new process to take the instance lock: while the
    // started process is seen running (it may be the helper asking for the password),
    // and when nothing can be told about it.
    int WhileRunningMs = 120000;
    int UnobservedMs = 5000;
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

// Writes the settings (an error from that escapes and stops the restart, the lock kept),
// releases the single-instance lock and asks for "<program> -elev=<command>" with
// administrator rights. The window closes only once the new process has taken the
// lock; when the start fails, is refused or the process ends without it, the lock is
// taken back, a box says so and the result is false, the window open as it was.
bool RestartElevated(TUpdateHost& host, const QString& command);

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
