#include "Console.h"

#include "Job.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace orv::cli {

namespace {

std::atomic<TJob*> interruptJob{nullptr};

// Runs on a thread of its own that Windows starts; only sets the flag.
BOOL WINAPI onInterrupt(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE; // closing the console or logging off: the default handling
    TJob* job = interruptJob.load();
    if (!job)
        return FALSE;
    job->Cancel();
    return TRUE;
}

} // namespace

bool StderrIsTerminal() {
    // A console handle has a console mode; a file, a pipe or NUL has none.
    DWORD mode = 0;
    const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

TCancelOnInterrupt::TCancelOnInterrupt(TJob& job) {
    interruptJob.store(&job);
    ::SetConsoleCtrlHandler(onInterrupt, TRUE);
}

TCancelOnInterrupt::~TCancelOnInterrupt() {
    ::SetConsoleCtrlHandler(onInterrupt, FALSE);
    interruptJob.store(nullptr);
}

} // namespace orv::cli
