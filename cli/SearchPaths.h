// The original paths of report rows from the Windows Search index: the index named by
// --search-index, else the one an input folder holds (Windows.db or Windows.edb). Each
// index is read once per run, whatever the number of caches.
#pragma once

#include "CacheReport.h"
#include "FileIO.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

// A search index on a volume of a disk image: read from a private copy, wiped afterwards.
struct TImageSearchIndex {
    std::string key;   // image as given + "#" + volume text: whose caches it serves
    std::string shown; // its address
    std::string name;  // Windows.db or Windows.edb
    std::shared_ptr<const TReadSource> file;
    std::shared_ptr<const TReadSource> wal; // Windows.db-wal, when there is one
};

class TSearchPaths {
public:
    TSearchPaths();
    ~TSearchPaths();
    TSearchPaths(const TSearchPaths&) = delete;
    TSearchPaths& operator=(const TSearchPaths&) = delete;

    // explicitFile is --search-index (empty: none); args are the command's path arguments,
    // searched for an index only without explicitFile. False, with the message written,
    // when the named index cannot be used: then the run makes no report, as one without
    // the paths asked for could pass for complete. An index found in a folder that cannot
    // be read is named on err and sets rc to a failure; the run goes on without paths.
    // inImages: the indexes found on the volumes of images among args; each serves the
    // caches of its volume, as an index found in a folder serves that folder's.
    bool Load(const std::string& explicitFile, const std::vector<std::string>& args, std::ostream& err, int& rc,
              const std::vector<TImageSearchIndex>& inImages = {});

    // Fills path, URL, name and byte order of the rows of a cache that came from
    // args[argument] (a cache inside an image: from its volume's index), and counts them.
    void Apply(report::TFileReport& r, std::size_t argument);

    // Every file the run's indexes were read from, with the WAL companions of each.
    std::vector<std::filesystem::path> Files() const;

    // Each index of the run, with what it resolved so far.
    std::vector<report::TSearchIndexUse> Uses() const;

    // One line per index on err: records with a path, distinct hashes.
    void PrintSummary(std::ostream& err) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

} // namespace orv::cli
