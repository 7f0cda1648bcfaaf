/*
 * Keeps the phase text and the first error under one mutex, while the counters and flags are
 * atomics that workers and pollers can reach without it.
 */
#include "Job.h"

#include <stdexcept>

namespace orv {

void TJob::StartPhase(std::string phase, std::uint64_t total) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FPhase = std::move(phase);
    // Under the lock, so a snapshot never pairs the new phase with the old count.
    FDone.store(0, std::memory_order_relaxed);
    // SetDone and AddDone take no lock, so a late report from the previous phase still counts
    // towards this one.
    FTotal.store(total, std::memory_order_relaxed);
}

void TJob::SetPhase(std::string phase) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FPhase = std::move(phase);
}

std::string TJob::Phase() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FPhase;
}

void TJob::ThrowIfCancelled() const {
    if (Cancelled())
        throw EJobCancelled();
}

// A null error returns false and leaves the job unfailed.
bool TJob::Fail(const std::exception_ptr& error) {
    if (!error)
        return false;
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FError)
        return false;
    FError = error;
    // An exception_ptr gives no access to its object, so the text is had by throwing and catching
    // it here.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        FErrorText = e.what();
    } catch (...) {
        FErrorText = "unbekannter Fehler";
    }
    // Set last, so whoever sees Failed() true finds the error and its text in place.
    FFailed.store(true, std::memory_order_release);
    return true;
}

bool TJob::Fail(const std::string& text) { return Fail(std::make_exception_ptr(std::runtime_error(text))); }

std::exception_ptr TJob::Error() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FError;
}

std::string TJob::ErrorText() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FErrorText;
}

void TJob::Rethrow() const {
    // Error() has released the lock before the throw, and FError stays set, so a later call throws
    // again.
    if (const std::exception_ptr e = Error())
        std::rethrow_exception(e);
}

TJob::TSnapshot TJob::Snapshot() const {
    TSnapshot s;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        s.phase = FPhase;
        s.done = FDone.load(std::memory_order_relaxed);
        s.total = FTotal.load(std::memory_order_relaxed);
    }
    // Read after the lock is released: either flag may be newer than the counts beside it.
    s.cancelled = Cancelled();
    s.failed = Failed();
    return s;
}

} // namespace orv
