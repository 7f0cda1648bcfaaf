// One long piece of work as every front end sees it: how far it got (done of total and a
// German phase text), a cancel request, and the first error. Workers report into it from
// any thread; the window polls it from its timer, the command line draws a line from it,
// and a signal handler may cancel it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

namespace orv {

// Thrown by a loop that noticed the cancel request where it cannot simply return.
class EJobCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "abgebrochen"; }
};

class TJob {
public:
    struct TSnapshot {
        std::uint64_t done = 0;
        std::uint64_t total = 0; // 0: not known
        std::string phase;       // German, UTF-8
        bool cancelled = false;
        bool failed = false;
    };

    TJob() = default;
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;

    // A new phase: its text, and done/total start again (total 0 when not known).
    void StartPhase(std::string phase, std::uint64_t total = 0);
    void SetPhase(std::string phase);
    std::string Phase() const;

    void SetTotal(std::uint64_t total) noexcept { FTotal.store(total, std::memory_order_relaxed); }
    void SetDone(std::uint64_t done) noexcept { FDone.store(done, std::memory_order_relaxed); }
    void AddDone(std::uint64_t n = 1) noexcept { FDone.fetch_add(n, std::memory_order_relaxed); }
    std::uint64_t Done() const noexcept { return FDone.load(std::memory_order_relaxed); }
    std::uint64_t Total() const noexcept { return FTotal.load(std::memory_order_relaxed); }

    // Async-signal-safe: one store to a lock-free atomic, nothing else.
    void Cancel() noexcept { FCancelled.store(true, std::memory_order_relaxed); }
    bool Cancelled() const noexcept { return FCancelled.load(std::memory_order_relaxed); }
    // Throws EJobCancelled when cancelled.
    void ThrowIfCancelled() const;

    // Keeps the first error only; later ones are consequences of it more often than not.
    // Returns whether this one was kept.
    bool Fail(const std::exception_ptr& error);
    bool Fail(const std::string& text);
    bool Failed() const noexcept { return FFailed.load(std::memory_order_acquire); }
    // The first error as given (a text becomes a std::runtime_error); null when none.
    std::exception_ptr Error() const;
    // Its text: what() of the exception, or the text given.
    std::string ErrorText() const;
    // Throws the first error, if any.
    void Rethrow() const;

    TSnapshot Snapshot() const;

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "Cancel must be safe in a signal handler");

    std::atomic<std::uint64_t> FDone{0};
    std::atomic<std::uint64_t> FTotal{0};
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FFailed{false};
    mutable std::mutex FMutex;
    std::string FPhase;
    std::exception_ptr FError;
    std::string FErrorText;
};

} // namespace orv
