#include "WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace orv {

unsigned TWorkerPool::Count(std::size_t pieces, unsigned most) {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    if (most > 0)
        n = std::min(n, most);
    return static_cast<unsigned>(std::min<std::size_t>(n, pieces));
}

TWorkerPool::~TWorkerPool() {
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

void TWorkerPool::Join() {
    for (auto& t : FThreads)
        if (t.joinable())
            t.join();
    FThreads.clear();
    if (FFailure)
        std::rethrow_exception(std::exchange(FFailure, nullptr));
}

} // namespace orv
