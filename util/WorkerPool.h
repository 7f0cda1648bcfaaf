// The threads that do a command's CPU work (checksums, SHA-256, decode checks, writes):
// one rule for how many, started and joined in one place. A thread the system will not
// start leaves its share to the others, and an error that escapes a thread's work is kept
// for the caller instead of ending the program. Shared() is the program's one pool: its
// threads live as long as the program and serve every command's work (see OrderedWork.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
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

    // The program's pool: one thread per core but one (the caller's thread helps), at
    // most 7, started on first use and never ended.
    static TWorkerPool& Shared();

    TWorkerPool() = default;
    // Joins what still runs (a serving pool's threads end once their tasks are done).
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Starts up to n threads, each running work once; the number started, fewer when the
    // system gives no more.
    unsigned Start(unsigned n, const std::function<void()>& work);
    // Waits for every thread; then rethrows the first error one of them let escape.
    void Join();
    std::size_t Size() const { return FThreads.size(); }

    // Starts up to n threads that run submitted tasks; the number started.
    unsigned Serve(unsigned n);
    // Queues a task for a serving thread; false when there is none to run it. A task's
    // escaped error is dropped: tasks keep their own (OrderedWork does).
    bool Submit(std::function<void()> task);

private:
    void serve();

    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::exception_ptr FFailure;
    std::condition_variable FTaskReady;
    std::deque<std::function<void()>> FTasks;
    bool FServing = false;
    bool FEnd = false;
};

} // namespace orv
