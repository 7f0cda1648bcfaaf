// The console the command runs in: whether stderr is one (then a progress line is drawn
// there), and Ctrl+C, which asks the running command to stop instead of killing it, so
// that no file is left half written. Bodies: Console_posix.cpp, Console_win32.cpp.
#pragma once

namespace orv {
class TJob;
}

namespace orv::cli {

// A terminal on POSIX, a console on Windows (not a file or a pipe).
bool StderrIsTerminal();

// While it lives, Ctrl+C (SIGINT and SIGTERM on POSIX; Ctrl+C and Ctrl+Break on Windows)
// only cancels job. One at a time.
class TCancelOnInterrupt {
public:
    explicit TCancelOnInterrupt(TJob& job);
    ~TCancelOnInterrupt();
    TCancelOnInterrupt(const TCancelOnInterrupt&) = delete;
    TCancelOnInterrupt& operator=(const TCancelOnInterrupt&) = delete;
};

} // namespace orv::cli
