#include "Console.h"

#include "Job.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace orv::cli {

namespace {

std::atomic<TJob*> interruptJob{nullptr};
struct sigaction previousInt, previousTerm;

// Only a store to an atomic flag: nothing else is safe in a signal handler.
extern "C" void onInterrupt(int) {
    if (TJob* job = interruptJob.load())
        job->Cancel();
}

static_assert(std::atomic<TJob*>::is_always_lock_free);

} // namespace

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

TCancelOnInterrupt::TCancelOnInterrupt(TJob& job) {
    interruptJob.store(&job);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // Interrupted reads and writes go on: a write cut short would leave a partial file.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &previousInt);
    ::sigaction(SIGTERM, &sa, &previousTerm);
}

TCancelOnInterrupt::~TCancelOnInterrupt() {
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    interruptJob.store(nullptr);
}

} // namespace orv::cli
