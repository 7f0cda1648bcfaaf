// The database object's entry rule as it was first written: its own walk over the record
// chain, kept here only as the reference the product's derived entries are compared with.
#pragma once

#include "VLThumbsDB.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orv::test {

struct TReferenceEntries {
    std::vector<TThumbCacheImageEntry> entries;
    int failures = 0; // records the rule skipped (a beep each)
};

TReferenceEntries ReferenceEntries(std::span<const std::uint8_t> file);

} // namespace orv::test
