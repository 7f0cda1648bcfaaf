#include "ExportPool.h"

#include <algorithm>
#include <system_error>

namespace orv {

namespace {

unsigned workerCount(unsigned asked, std::int32_t count) {
    const auto pieces = static_cast<std::size_t>(std::max(count, 0));
    return asked ? static_cast<unsigned>(std::min<std::size_t>(asked, pieces)) : TWorkerPool::Count(pieces);
}

} // namespace

TExportPool::TExportPool(const TVLThumbsDB& db, std::int32_t count, TExportPolicy policy, const TThumbDecoder& decoder,
                         unsigned workers)
    : FDb(db), FCount(count), FPolicy(policy), FDecoder(decoder),
      FWindow(static_cast<std::int32_t>(8 * std::max(1u, workerCount(workers, count)))),
      FSlots(static_cast<std::size_t>(FWindow)) {
    const unsigned n = workerCount(workers, count);
    // Next waits for the workers: with none at all it would wait for ever.
    if (FWorkers.Start(n, [this] { work(); }) == 0 && n > 0) {
        stop();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

TExportPool::~TExportPool() {
    try {
        stop();
    } catch (...) {
        // A worker's error has no caller left to go to.
    }
}

void TExportPool::stop() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FSpace.notify_all();
    FWorkers.Join();
}

void TExportPool::work() {
    // Each worker reads through its own handle, so reads never wait for each other.
    TThumbDataReader reader(FDb);
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        ++FWorkersWaiting;
        FSpace.wait(lock, [this] { return FStop || FClaimed >= FCount || FClaimed < FHanded + FWindow; });
        --FWorkersWaiting;
        if (FStop || FClaimed >= FCount)
            return;
        const std::int32_t index = FClaimed++;
        lock.unlock();
        TExportCandidate c = SelectForExport(reader, index, FPolicy, FDecoder);
        lock.lock();
        FSlots[static_cast<std::size_t>(index % FWindow)] = std::move(c);
        // Waking costs more than checking a small image: only when the caller waits for this one.
        if (FCallerWaiting && index == FHanded)
            FReady.notify_one();
    }
}

TExportCandidate TExportPool::Next() {
    std::unique_lock<std::mutex> lock(FMutex);
    auto& slot = FSlots[static_cast<std::size_t>(FHanded % FWindow)];
    FCallerWaiting = true;
    FReady.wait(lock, [&] { return slot.has_value(); });
    FCallerWaiting = false;
    TExportCandidate c = std::move(*slot);
    slot.reset();
    ++FHanded;
    const bool wake = FWorkersWaiting > 0;
    lock.unlock();
    if (wake)
        FSpace.notify_all();
    return c;
}

} // namespace orv
