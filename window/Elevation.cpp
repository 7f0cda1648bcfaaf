#include "Elevation.h"

namespace orv {

std::string ElevationArgument(const std::string& command) { return "-elev=" + command; }

TElevatedEnd ElevatedProcessEnded(bool started, std::optional<int> exitCode) {
    if (!started)
        return {false, ElevationFailedText};
    if (!exitCode || *exitCode == 0)
        return {}; // the update's own pages have said how it went
    if (*exitCode == ElevatedUpdateRestart)
        return {true, std::nullopt}; // the new version runs with the user's rights, never the elevated ones
    return {false, *exitCode == ElevationRefusedExit ? ElevationRefusedText : ElevationFailedText};
}

} // namespace orv
