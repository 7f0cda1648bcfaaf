#include "WorkerPool.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace orv {

namespace {

// ORVANTA_THREADS caps the threads that work at once (the caller included), for an
// examiner who wants cores left free; unset or unreadable: one per processor.
unsigned threadsAllowed() {
    static const unsigned allowed = [] {
        unsigned n = std::max(1u, std::thread::hardware_concurrency());
        if (const char* text = std::getenv("ORVANTA_THREADS")) {
            unsigned cap = 0;
            const char* end = text + std::strlen(text);
            const auto [last, ec] = std::from_chars(text, end, cap);
            if (ec == std::errc() && last == end && cap > 0)
                n = std::min(n, cap);
        }
        return n;
    }();
    return allowed;
}

} // namespace

unsigned TWorkerPool::Count(std::size_t pieces, unsigned most) {
    unsigned n = threadsAllowed();
    if (most > 0)
        n = std::min(n, most);
    return static_cast<unsigned>(std::min<std::size_t>(n, pieces));
}

TWorkerPool& TWorkerPool::Shared() {
    // Never destroyed: its threads may still wait for tasks while the program ends.
    static TWorkerPool* const pool = [] {
        auto* p = new TWorkerPool;
        // 16 cores give 7 threads; a single core gives none, and Submit then returns false.
        p->Serve(Count(SIZE_MAX, 8) - 1);
        return p;
    }();
    return *pool;
}

TWorkerPool::~TWorkerPool() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FEnd = true;
    }
    FTaskReady.notify_all();
    for (auto& t : FThreads)
        if (t.joinable())
            t.join();
}

unsigned TWorkerPool::Start(unsigned n, const std::function<void()>& work) {
    unsigned started = 0;
    for (; started < n; ++started) {
        try {
            FThreads.emplace_back([this, work] {
                try {
                    work();
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(FMutex);
                    if (!FFailure)
                        FFailure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break; // fewer threads: the work is the same
        }
    }
    return started;
}

unsigned TWorkerPool::Serve(unsigned n) {
    FServing = true;
    return Start(n, [this] { serve(); });
}

void TWorkerPool::serve() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        // After FEnd the queued tasks are still run; a thread leaves only once the queue is empty.
        FTaskReady.wait(lock, [this] { return FEnd || !FTasks.empty(); });
        if (FTasks.empty())
            return;
        std::function<void()> task = std::move(FTasks.front());
        FTasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        // Destroys the task's captures while the lock is free, since their destructors may call
        // Submit.
        task = nullptr;
        lock.lock();
    }
}

bool TWorkerPool::Submit(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (!FServing || FThreads.empty() || FEnd)
            return false;
        FTasks.push_back(std::move(task));
    }
    FTaskReady.notify_one();
    return true;
}

// Does not set FEnd, so it suits threads whose work ends by itself, not serving ones. The failure
// is cleared as it is thrown, so a later Join does not repeat it.
void TWorkerPool::Join() {
    for (auto& t : FThreads)
        if (t.joinable())
            t.join();
    FThreads.clear();
    if (FFailure)
        std::rethrow_exception(std::exchange(FFailure, nullptr));
}

} // namespace orv
