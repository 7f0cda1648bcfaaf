// What the end of the elevated process means for the window.
#include "Elevation.h"

#include <gtest/gtest.h>

namespace orv::test {
namespace {

// The table covers two inputs, whether the process started and its exit code if one was seen. A
// process that started but gave no code brings no warning, while one that never started does.
TEST(Elevation, TheElevatedProcessesEnd) {
    struct Case {
        const char* name;
        bool started;
        std::optional<int> code;
        bool startNew;
        const char* warning;
    };
    // Code 126 has a text of its own; 127 and 1 share the general failure text. Of these rows only
    // ElevatedUpdateRestart sets StartNewVersion.
    const Case cases[] = {
        {"not started", false, std::nullopt, false, ElevationFailedText},
        {"end unseen", true, std::nullopt, false, nullptr},
        {"done, no restart", true, 0, false, nullptr},
        {"restart asked", true, ElevatedUpdateRestart, true, nullptr},
        {"refused", true, 126, false, ElevationRefusedText},
        {"may not run", true, 127, false, ElevationFailedText},
        {"failed", true, 1, false, ElevationFailedText},
    };
    for (const Case& c : cases) {
        const TElevatedEnd end = ElevatedProcessEnded(c.started, c.code);
        EXPECT_EQ(end.StartNewVersion, c.startNew) << c.name;
        // A null warning in the table means that no text is expected, so it is tested before a
        // std::string is built from it.
        EXPECT_EQ(end.Warning, c.warning ? std::optional<std::string>(c.warning) : std::nullopt) << c.name;
    }
    EXPECT_EQ(ElevationArgument(ElevationCommandUpdateText), "-elev=upd");
}

} // namespace
} // namespace orv::test
