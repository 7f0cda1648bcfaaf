// Large, realistic caches for the benchmarks, written once into the temporary folder and
// reused by later runs: mixed JPEG/PNG/BMP thumbnails of two sizes, or large JPEG and
// PNG thumbnails only.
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

enum class TLargeCacheMix {
    Mixed,   // 70 % JPEG, 20 % PNG, 10 % small BMP; half at full size, half at 3/8 of it
    JpegPng, // large photo-like thumbnails (with grain): 3/4 JPEG, 1/4 PNG, all at full size
};

// Needs a Qt application object (for the image encoders) on first generation.
TLargeCache EnsureLargeCache(std::int32_t entries, int maxSide = 256, TLargeCacheMix mix = TLargeCacheMix::Mixed);

} // namespace orv::bench
