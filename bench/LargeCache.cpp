/*
 * Builds a benchmark cache in the temporary folder, or reuses one from an earlier run, and returns
 * its path, entry count and sizes. An existing file is kept if its entry count matches; otherwise
 * it is removed and generated anew. Generation encodes a small pool of pictures once, then streams
 * records that cycle through the pool into a part file, which takes the final name at the end.
 */
#include "LargeCache.h"

#include "CacheWriter.h"
#include "Pictures.h"
#include "VLThumbsDB.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace orv::bench {

namespace fs = std::filesystem;
using namespace orv::test;

namespace {

// Photographs carry grain; without it the pictures compress far better than real
// thumbnails do (a 768-px PNG to a fifth of its usual size).
QImage withGrain(QImage img, unsigned seed) {
    // The seed alone fixes the noise, so a picture gets the same grain in each run. The offset d
    // runs from -6 to 6 (a remainder of 2 gives -4) and is added to all three channels alike.
    // Pixels are accessed as QRgb, so img must be in a 32-bit format.
    std::uint32_t state = seed * 2654435761u + 7;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            state = state * 1103515245u + 12345u;
            const int d = static_cast<int>((state >> 16) % 13) - 6;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                           std::clamp(qBlue(c) + d, 0, 255));
        }
    }
    return img;
}

} // namespace

TLargeCache EnsureLargeCache(std::int32_t entries, int maxSide, TLargeCacheMix mix) {
    TLargeCache c;
    const fs::path dir = fs::temp_directory_path() / "orvanta-bench";
    fs::create_directories(dir);
    const std::string tag = mix == TLargeCacheMix::JpegPng ? "_jp_" : "_";
    c.file = dir / ("thumbcache_" + std::to_string(maxSide) + tag + std::to_string(entries) + ".db");
    c.entries = entries;

    // The name holds side, mix and count, as in thumbcache_768_jp_2000.db, but nothing of how the
    // pictures are made: after changing the recipe, delete old files or they stay in use.
    if (fs::exists(c.file)) {
        const auto db = TVLThumbsDB::CreateBuffered(c.file);
        if (db->NumThumbs() == entries) {
            for (const auto& e : db->ThumbnailImages)
                c.encodedBytes += e.Datasize;
            c.fileBytes = fs::file_size(c.file);
            return c;
        }
        fs::remove(c.file);
    }

    // A pool of distinct pictures in the chosen mix, reused round-robin. Mixed: 70 % JPEG, 20 % PNG, 10 % BMP,
    // half of them at full size, half at 3/8 of it.
    std::vector<Bytes> pool;
    for (unsigned i = 0; i < 200; ++i) {
        if (mix == TLargeCacheMix::JpegPng) {
            const TPictureFormat fmt = i % 4 == 3 ? TPictureFormat::Png : TPictureFormat::Jpeg;
            pool.push_back(EncodePicture(withGrain(DrawPicture(maxSide, maxSide * 3 / 4, i), i), fmt));
            continue;
        }
        const int side = i % 2 ? maxSide : maxSide * 3 / 8;
        const TPictureFormat fmt = i % 10 == 9   ? TPictureFormat::Bmp
                                   : i % 10 >= 7 ? TPictureFormat::Png
                                                 : TPictureFormat::Jpeg;
        // BMP comes only at odd i, so side is maxSide here; the cap turns 256 into a 96 x 72
        // picture.
        const int bmpSide = fmt == TPictureFormat::Bmp ? std::min(side, 96) : side;
        pool.push_back(EncodePicture(DrawPicture(bmpSide, bmpSide * 3 / 4, i), fmt));
    }

    // A run killed while writing leaves only the part file, which the next run truncates.
    const fs::path part = c.file.string() + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    TCacheLayout layout;
    layout.version = 32;
    Bytes chunk = BuildHeader(layout);
    for (std::int32_t i = 0; i < entries; ++i) {
        const Bytes& data = pool[static_cast<std::size_t>(i) % pool.size()];
        TRecordLayout r(EntryName(static_cast<unsigned>(i)), data, static_cast<std::uint32_t>((i % 4) * 8));
        AppendRecord(chunk, r, layout.version);
        c.encodedBytes += data.size();
        // Flushing above 8 MiB keeps memory bounded; the header leaves with the first flush, the
        // remainder after the loop.
        if (chunk.size() > (8u << 20)) {
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    out.close();
    fs::rename(part, c.file);
    c.fileBytes = fs::file_size(c.file);
    return c;
}

} // namespace orv::bench
