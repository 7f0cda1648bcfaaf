// The window's use of the Windows Search index: reading an index and joining it with the
// open database, as one piece of work that runs beside the window.
#pragma once

#include "ReportPaths.h"
#include "SearchIndex.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace orv {

// Entry number (as the window counts them) -> original path, for the rows of a report
// whose id resolves; rows of no entry (found past the chain) have no tile and are left out.
std::unordered_map<std::int32_t, std::string> EntryPaths(report::TFileReport& report,
                                                         const search::TThumbnailIdMap& index);

struct TSearchTask {
    // What to read: indexFile when set (then index is what it read), else index as given.
    std::filesystem::path indexFile;
    std::shared_ptr<const search::TThumbnailIdMap> index;
    // The open database's file (the evidence, not the window's copy).
    std::filesystem::path cacheFile;
    std::string cacheGiven;
    // Progress and cancel; shared, as an abandoned task may outlive the window's job.
    std::shared_ptr<TJob> job;

    std::string why; // set when indexFile could not be read (German)
    std::unordered_map<std::int32_t, std::string> entryPaths;

    void Run();

private:
    void runUnguarded();
};

} // namespace orv
