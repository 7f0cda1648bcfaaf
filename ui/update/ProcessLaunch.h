// Platform half of StartProcess, free of Qt so each body stays a thin layer over the
// system call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::detail {

struct TLaunchRequest {
    bool Elevate = false;             // verb "runas", else "open"
    std::u16string File;              // full path
    std::vector<std::u16string> Args; // each one argument, never split or interpreted
    std::u16string Directory;         // without trailing delimiter
    std::uint16_t ShowCmd = 1;
};

struct TRawProcess {
    void* Handle = nullptr; // Windows process handle
    std::int64_t Pid = 0;   // POSIX process id
    bool Child = false;     // POSIX: our own child, whose end we can wait for
};

// What can be told about a started process: nothing (Known false), still running, or
// ended with its exit code.
struct TProcessStatus {
    bool Known = false;
    bool Exited = false;
    int ExitCode = 0;
};

std::optional<TRawProcess> LaunchProcess(const TLaunchRequest& request);
void CloseRawProcess(TRawProcess& process);
// Asks without waiting; an exit is reported once (the process is then gone).
TProcessStatus QueryRawProcess(TRawProcess& process);
// The program that asks for administrator rights: empty when there is none.
std::u16string ElevationHelperPath();
// Tests put a stand-in for the helper in its place; nullopt restores the real one.
void SetElevationHelperForTesting(std::optional<std::u16string> path);

// One argument quoted so that CommandLineToArgvW and the C runtime read it back
// unchanged: backslashes doubled only before a quote or the closing quote.
std::u16string QuoteWindowsArgument(const std::u16string& arg);
// The parameter text ShellExecuteEx gets: a single space, then the quoted arguments.
std::u16string WindowsParameters(const std::vector<std::u16string>& args);

} // namespace orv::detail
