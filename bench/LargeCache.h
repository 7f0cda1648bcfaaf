// A large, realistic cache for the benchmarks: mixed JPEG/PNG/BMP thumbnails of two
// sizes, written once into the temporary folder and reused by later runs.
#pragma once

#include <cstdint>
#include <filesystem>

namespace orv::bench {

struct TLargeCache {
    std::filesystem::path file;
    std::int32_t entries = 0;
    std::uint64_t fileBytes = 0;
    std::uint64_t encodedBytes = 0; // sum of the entries' data sizes
};

// Needs a Qt application object (for the image encoders) on first generation.
TLargeCache EnsureLargeCache(std::int32_t entries, int maxSide = 256);

} // namespace orv::bench
