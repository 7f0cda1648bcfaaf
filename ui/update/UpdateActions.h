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

// The command of an elevated restart that resumes the update; compared case-sensitively.
inline const QString ElevationCommandUpdate = QStringLiteral("upd");

// What the window lends. Every member must be set except Start.
struct TUpdateHost {
    QWidget* Window = nullptr;                 // owner of the message boxes and dialogs
    std::function<bool()> IsAdmin;             // FbIsAdmin
    std::function<void()> SaveSettings;        // may throw: the restart then stops
    std::function<void()> ReleaseInstanceMutex;
    std::function<void()> CloseWindow;         // the ordinary close
    // Starts a process; StartProcess unless replaced (tests).
    std::function<std::optional<TProcessHandle>(const QString&, const QStringList&, quint16, bool, bool)> Start;
};

// The program's own executable, as the system started it.
QString ProgramFile();

// Yes/No box; true on Yes.
bool ConfirmBox(QWidget* owner, const QString& text);
// Information box with OK alone.
void InformBox(QWidget* owner, const QString& text);

// The offer to restart with administrator rights; on Yes command becomes "upd" and
// RestartElevated runs. True when the window was told to close.
bool ElevationOffer(TUpdateHost& host, QString& command);

// Writes the settings (an error from that escapes and stops the restart), releases the
// single-instance lock, asks for "<program> -elev=<command>" with administrator rights
// and closes the window, also when nothing was started. False only when starting
// raised an error; the window then stays open.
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
