// Save-all's division of work: worker threads read and check the entries, the caller
// writes them in entry order. Checking an image costs more than writing it, so the
// check runs on every core while the caller's thread keeps writing and showing progress.
#pragma once

#include "ThumbExport.h"
#include "WorkerPool.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace orv {

class TExportPool {
public:
    // Selects the entries 0 .. count - 1 of db. workers 0 means one per core.
    TExportPool(const TVLThumbsDB& db, std::int32_t count, TExportPolicy policy, const TThumbDecoder& decoder,
                unsigned workers = 0);
    // Stops the workers after the entries in hand; the rest are never read.
    ~TExportPool();
    TExportPool(const TExportPool&) = delete;
    TExportPool& operator=(const TExportPool&) = delete;

    // The next entry in entry order, waiting for it if the workers are not done with it.
    // Called at most count times.
    TExportCandidate Next();

private:
    void work();
    void stop();

    const TVLThumbsDB& FDb;
    const std::int32_t FCount;
    const TExportPolicy FPolicy;
    const TThumbDecoder& FDecoder;
    // Workers run at most this many entries ahead of the caller: memory stays bounded
    // by a few images, however large the cache.
    const std::int32_t FWindow;

    std::mutex FMutex;
    std::condition_variable FReady; // a slot was filled
    std::condition_variable FSpace; // the caller took one, or the pool stops
    std::vector<std::optional<TExportCandidate>> FSlots;
    std::int32_t FClaimed = 0; // next entry a worker takes
    std::int32_t FHanded = 0;  // next entry Next returns
    bool FStop = false;
    bool FCallerWaiting = false;
    int FWorkersWaiting = 0;
    TWorkerPool FWorkers;
};

} // namespace orv
