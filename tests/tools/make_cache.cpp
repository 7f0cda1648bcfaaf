// Writes one cache of N drawn pictures (JPEG, PNG and BMP as Explorer stores them), for the
// window walks and benchmarks that need caches of a given size:
//   orv_make_cache FILE COUNT [SIDE] [SEED]
// Large caches reuse a pool of distinct pictures under distinct entry names.
#include "CacheWriter.h"
#include "Pictures.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace orv::test;
namespace fs = std::filesystem;

namespace {

// Accepts a whole decimal number from 0 to max and nothing else: "12x" fails on the leftover x, an
// empty text because no digit was read. The value is written even on failure, so callers must test
// the result first.
bool parseCount(const char* text, long max, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 && value <= max;
}

} // namespace

int main(int argc, char** argv) {
    long count = 0, side = 96, seed = 1;
    if (argc < 3 || argc > 5 || !parseCount(argv[2], 10'000'000, count) ||
        (argc > 3 && (!parseCount(argv[3], 2048, side) || side < 8)) ||
        (argc > 4 && !parseCount(argv[4], 40'000, seed))) {
        std::cerr << "usage: orv_make_cache FILE COUNT [SIDE 8..2048] [SEED]\n";
        return 2;
    }
    // Must come before QGuiApplication, which picks its platform plugin while it is constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // At least one picture even for COUNT 0, so the modulus below never divides by zero.
    const auto poolSize = static_cast<std::size_t>(std::clamp(count, 1L, 200L));
    std::vector<Bytes> pool;
    for (std::size_t i = 0; i < poolSize; ++i) {
        const auto s = static_cast<unsigned>(seed) + static_cast<unsigned>(i);
        // Of every ten pictures, 0 to 6 are JPEG, 7 and 8 PNG, and 9 BMP.
        const TPictureFormat fmt = i % 10 == 9   ? TPictureFormat::Bmp
                                   : i % 10 >= 7 ? TPictureFormat::Png
                                                 : TPictureFormat::Jpeg;
        // BMP is uncompressed, so its width stops at 96. Odd pictures are three quarters as high
        // as wide, for example 96 x 72.
        const int w = fmt == TPictureFormat::Bmp ? std::min<int>(static_cast<int>(side), 96) : static_cast<int>(side);
        pool.push_back(EncodePicture(DrawPicture(w, i % 2 ? w * 3 / 4 : w, s), fmt));
    }

    const fs::path file = argv[1];
    // FILE appears only through the rename at the end, so a failed run leaves just the .part file.
    const fs::path part = file.string() + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    TCacheLayout layout;
    Bytes chunk = BuildHeader(layout);
    for (long i = 0; i < count; ++i) {
        // Name seeds are consecutive: seed 1 starts at 100000. Above 100,000 records they run into
        // the next seed's range. Padding cycles through 0, 8, 16 and 24 bytes.
        const TRecordLayout r(EntryName(static_cast<unsigned>(seed * 100'000 + i)),
                              pool[static_cast<std::size_t>(i) % poolSize], static_cast<std::uint32_t>((i % 4) * 8));
        AppendRecord(chunk, r, layout.version);
        // Flushing past 8 MiB keeps memory bounded whatever COUNT is.
        if (chunk.size() > (8u << 20)) {
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    out.close();
    // Stream errors stick, so this one check after close covers each write and the final flush.
    if (!out) {
        std::cerr << part.string() << ": write failed\n";
        return 1;
    }
    fs::rename(part, file);
    std::cout << file.string() << ": " << count << " thumbnails\n";
    return 0;
}
