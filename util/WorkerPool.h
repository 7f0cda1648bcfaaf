// The threads that do a command's CPU work (checksums, SHA-256, decode checks, writes):
// one rule for how many, started and joined in one place. A thread the system will not
// start leaves its share to the others, and an error that escapes a thread's work is kept
// for the caller instead of ending the program.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orv {

class TWorkerPool {
public:
    // Threads worth starting for `pieces` pieces of work: one per core, at most `most`
    // (0: no bound) and at most one per piece.
    static unsigned Count(std::size_t pieces, unsigned most = 0);

    TWorkerPool() = default;
    // Joins what still runs.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Starts up to n threads, each running work once; the number started, fewer when the
    // system gives no more.
    unsigned Start(unsigned n, const std::function<void()>& work);
    // Waits for every thread; then rethrows the first error one of them let escape.
    void Join();
    std::size_t Size() const { return FThreads.size(); }

private:
    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::exception_ptr FFailure;
};

} // namespace orv
