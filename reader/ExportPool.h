// Save-all's division of work: worker threads read and check the entries, the caller
// writes them in entry order. Checking an image costs more than writing it, so the
// check runs on every core while the caller's thread keeps writing and showing progress.
#pragma once

#include "OrderedWork.h"
#include "ThumbExport.h"

#include <cstdint>
#include <optional>

namespace orv {

class TExportPool {
public:
    // Selects the entries 0 .. count - 1 of db. workers: pool threads at most (0: all).
    TExportPool(const TVLThumbsDB& db, std::int32_t count, TExportPolicy policy, const TThumbDecoder& decoder,
                unsigned workers = 0);
    // Stops the workers after the entries in hand; the rest are never read.
    ~TExportPool() = default;
    TExportPool(const TExportPool&) = delete;
    TExportPool& operator=(const TExportPool&) = delete;

    // The next entry in entry order, waiting for it if the workers are not done with it.
    // Called at most count times.
    TExportCandidate Next();

private:
    struct TItem {
        std::int32_t index = 0;
        std::optional<TExportCandidate> candidate;
    };
    // Each worker reads through its own handle, so reads never wait for each other.
    struct TReader {
        std::optional<TThumbDataReader> reader;
    };
    void fill();

    const TVLThumbsDB& FDb;
    const std::int32_t FCount;
    const TExportPolicy FPolicy;
    const TThumbDecoder& FDecoder;
    // Workers run at most this many entries ahead of the caller: memory stays bounded
    // by a few images, however large the cache.
    const std::int32_t FWindow;
    std::int32_t FAdded = 0;
    std::int32_t FHanded = 0;
    TOrderedWork<TItem, TReader> FWork;
};

} // namespace orv
