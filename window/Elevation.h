// Elevation: the restart with administrator rights that an update needs. The texts, the
// command handed over, and what the elevated process's end means; starting and awaiting
// the process is the skin's.
#pragma once

#include "UiMessage.h"

#include <optional>
#include <string>

namespace orv {

inline constexpr const char* ElevationOfferText =
    "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\r\n"
    "Soll die Anwendung mit Administratorrechten neu gestartet werden?";
inline constexpr const char* NoElevationHelperText =
    "Um diese Funktionen ausführen zu können, benötigt die Anwendung Administratorrechte!\r\n"
    "Ein Neustart mit Administratorrechten ist auf diesem System nicht möglich, weil kein Programm "
    "zum Anfordern der Rechte (pkexec) installiert ist.";
inline constexpr const char* ElevationRefusedText =
    "Der Neustart mit Administratorrechten wurde abgelehnt.\r\nDie Anwendung läuft unverändert weiter.";
inline constexpr const char* ElevationFailedText =
    "Der Neustart mit Administratorrechten ist fehlgeschlagen.\r\nDie Anwendung läuft unverändert weiter.";

// The command of an elevated restart that resumes the update; compared case-sensitively.
inline constexpr const char* ElevationCommandUpdateText = "upd";

// Exit code of the elevated update process when the update is in place and the user
// asked for "Neu starten": the user's own process then starts the new version.
// (pkexec itself ends with 126 when the user refuses, 127 when it may not run it.)
inline constexpr int ElevatedUpdateRestart = 3;
inline constexpr int ElevationRefusedExit = 126;

// The argument that hands command to the elevated copy.
std::string ElevationArgument(const std::string& command);

// What the window does when the elevated process has ended. started false: it could not
// be started; exitCode none: its end could not be observed.
struct TElevatedEnd {
    bool StartNewVersion = false; // with this process's rights, then close the window
    std::optional<std::string> Warning;
};
TElevatedEnd ElevatedProcessEnded(bool started, std::optional<int> exitCode);

} // namespace orv
