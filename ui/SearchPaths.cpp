#include "SearchPaths.h"

#include "CacheReport.h"

namespace orv {

std::unordered_map<std::int32_t, std::string> EntryPaths(report::TFileReport& report,
                                                         const search::TThumbnailIdMap& index) {
    // The same join as the report's, so a tile and the saved report never disagree.
    search::ResolvePaths(report, index);
    std::unordered_map<std::int32_t, std::string> paths;
    for (const report::TReportRow& row : report.rows)
        if (row.entry && !row.path.empty())
            paths.emplace(*row.entry, row.path);
    return paths;
}

void TSearchTask::Run() {
    // Hostile files may exhaust memory: the window reports that, and keeps its state.
    try {
        runUnguarded();
    } catch (const std::exception& e) {
        index.reset();
        entryPaths.clear();
        why = std::string("Interner Fehler: ") + e.what();
    }
}

void TSearchTask::runUnguarded() {
    TJob* const progress = job.get();
    if (!indexFile.empty()) {
        if (progress)
            progress->StartPhase("Suchindex wird gelesen ...");
        auto loaded = search::LoadSearchIndex(indexFile, why, nullptr, nullptr, progress);
        if (!loaded)
            return;
        index = std::make_shared<const search::TThumbnailIdMap>(std::move(*loaded));
    }
    if (!index || cacheFile.empty())
        return;
    report::TReportOptions options;
    options.recordSha256 = false; // only the ids are wanted here
    options.job = progress;
    if (progress)
        progress->StartPhase("Suchindex: Pfade werden zugeordnet ...");
    std::string cacheWhy;
    if (auto rows = report::BuildFileReport(cacheFile, cacheGiven, options, cacheWhy))
        entryPaths = EntryPaths(*rows, *index);
}

} // namespace orv
