#pragma once

#include <filesystem>

namespace orv::fuzz {

void WriteSearchDbSeeds(const std::filesystem::path& dir);

} // namespace orv::fuzz
