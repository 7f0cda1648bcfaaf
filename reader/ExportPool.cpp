/*
 * Selects entries for export on worker threads and returns them in entry order. The constructor
 * queues a first window of entries, workers put a candidate into each, and every Next() takes one
 * and lets fill() queue another. The database and the decoder are held by reference and must
 * outlive the pool.
 */
#include "ExportPool.h"

#include <algorithm>
#include <stdexcept>

namespace orv {

namespace {

// No more threads than entries: 8 asked for 3 entries gives 3, and so a window of 24.
unsigned workerCount(unsigned asked, std::int32_t count) {
    const auto pieces = static_cast<std::size_t>(std::max(count, 0));
    return asked ? static_cast<unsigned>(std::min<std::size_t>(asked, pieces)) : TWorkerPool::Count(pieces);
}

} // namespace

TExportPool::TExportPool(const TVLThumbsDB& db, std::int32_t count, TExportPolicy policy, const TThumbDecoder& decoder,
                         unsigned workers)
    : FDb(db), FCount(count), FPolicy(policy), FDecoder(decoder),
      FWindow(static_cast<std::int32_t>(8 * std::max(1u, workerCount(workers, count)))),
      FWork(
          [this](TReader& r, std::span<TItem* const> run) {
              if (!r.reader)
                  r.reader.emplace(FDb);
              for (TItem* item : run)
                  item->candidate = SelectForExport(*r.reader, item->index, FPolicy, FDecoder);
          },
          // Checking an image costs more than handing it over: one at a time keeps the
          // caller's next entry from waiting behind a run.
          TOrderedWorkLimits{.run = 1, .ahead = SIZE_MAX, .aheadWeight = SIZE_MAX, .threads = workers}) {
    fill();
}

void TExportPool::fill() {
    // With 100 entries and a window of 32, the constructor queues 0 to 31 and the first Next()
    // adds 32.
    const std::int32_t until = std::min(FCount, FHanded + FWindow);
    while (FAdded < until)
        FWork.Add({FAdded++, std::nullopt});
    if (FAdded == FCount)
        FWork.Close();
}

TExportCandidate TExportPool::Next() {
    std::optional<TItem> item = FWork.Next();
    if (!item || !item->candidate)
        throw std::logic_error("TExportPool::Next past its entries");
    ++FHanded;
    fill();
    return std::move(*item->candidate);
}

} // namespace orv
