// Joins report rows with the Windows Search index: the original path of each record
// whose thumbnail id the index knows.
#pragma once

#include "CacheReport.h"
#include "FileIO.h"
#include "SearchIndex.h"

#include <filesystem>
#include <optional>
#include <string>

namespace orv::search {

struct TResolveCounts {
    std::size_t records = 0; // rows that got a path
    std::size_t hashes = 0;  // distinct hashes among them
};

// Fills path, pathUrl, pathName, pathOrder and the dates and size of every row whose id resolves (version 20:
// the identifier read as hex). Where several items match, the first (little-endian, then
// lowest work id) is taken.
TResolveCounts ResolvePaths(report::TFileReport& report, const TThumbnailIdMap& map);

// The search index a folder holds: Windows.db, else Windows.edb (names compared as
// Windows does, without case). None when it has neither.
std::optional<std::filesystem::path> FindSearchIndexIn(const std::filesystem::path& folder);

// The index file's SHA-256 as it lies, read without a copy; empty when it cannot be read
// or is no regular file (a device would never end).
std::string IndexFileSha256(const std::filesystem::path& file);

// Reads an index file into a map. None, with the German reason in why, when it cannot.
// kind gets "Windows.db" or "Windows.edb" once the file is known as one. job, when given,
// gets the rows read and may cancel the read (why "abgebrochen"). health gets the
// database's condition where the reader tells it, also when the read fails.
std::optional<TThumbnailIdMap> LoadSearchIndex(const std::filesystem::path& file, std::string& why,
                                               TReadStats* stats = nullptr, std::string* kind = nullptr,
                                               TJob* job = nullptr, TIndexHealth* health = nullptr);

// An index that is no file of its own (inside a disk image): copied into our private
// folder (the readers need a path; a Windows.db's -wal beside it), read, hashed and wiped
// again whatever happens. As LoadSearchIndex; sha256 gets the copy's hash (the index's).
std::optional<TThumbnailIdMap> LoadSearchIndexFrom(const TReadSource& file, const TReadSource* wal,
                                                   const std::string& name, std::string& why,
                                                   std::string* kind = nullptr, TJob* job = nullptr,
                                                   TIndexHealth* health = nullptr, std::string* sha256 = nullptr);

} // namespace orv::search
