#pragma once

#include <filesystem>

namespace orv::fuzz {

void WriteSearchDbSeeds(const std::filesystem::path& dir);
// Small ESE databases for fuzz_search_edb, cut from the public ones in tests/data.
void WriteSearchEdbSeeds(const std::filesystem::path& dir);

} // namespace orv::fuzz
