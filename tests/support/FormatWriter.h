// Builds caches of every supported version (20, 21, 30, 31, 32) as Explorer writes them:
// real file headers, both checksums, a free record at the end, and index files. Records
// can be duplicated (stale copies), damaged, or hidden past the chain. The offsets are
// written out here from the format description on purpose, not taken from the reader.
#pragma once

#include "CacheWriter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

struct TFullRecord {
    TFullRecord() = default;
    TFullRecord(std::uint64_t h, std::u16string id, Bytes d, std::uint32_t pad = 0, std::uint32_t sl = 0)
        : hash(h), identifier(std::move(id)), data(std::move(d)), padding(pad), slack(sl) {}

    std::uint64_t hash = 0;
    std::u16string identifier;
    Bytes data;
    std::uint32_t padding = 0;
    std::uint32_t slack = 0;
    std::u16string extension;                   // version 20 only
    std::optional<std::uint32_t> width, height; // 30 and later; default 0 x 0
    bool badHeaderChecksum = false;
    bool badDataChecksum = false;
};

struct TFullCache {
    std::uint32_t version = 32;
    std::uint32_t cacheType = 4;
    std::vector<TFullRecord> records;
    // The free record that ends the chain, spanning `freeSpan` bytes (0: no free record).
    std::uint32_t freeSpan = 4096;
    // Records written into the free record's body, at these distances from its start.
    std::vector<std::pair<std::uint32_t, TFullRecord>> hidden;
};

std::uint32_t FullHeaderSize(std::uint32_t version);
// One record's bytes.
Bytes BuildFullRecord(std::uint32_t version, const TFullRecord& r);
// The whole file; recordOffsets gets each record's offset (the free record last).
Bytes BuildFullCache(const TFullCache& cache, std::vector<std::size_t>* recordOffsets = nullptr);

struct TIdxSlotSpec {
    std::uint64_t hash = 0;
    std::uint32_t flags = 0;
    bool noImage = false;                           // version 32
    std::map<std::uint32_t, std::uint32_t> offsets; // cache type -> record offset
};

// An index file of `total` slots; each slot goes to hash mod total, probing forward.
Bytes BuildIdx(std::uint32_t version, std::uint32_t total, const std::vector<TIdxSlotSpec>& slots);

} // namespace orv::test
