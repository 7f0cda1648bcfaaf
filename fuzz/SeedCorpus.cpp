// Writes the seed corpora of the fuzz targets, made with the tests' cache writer:
//   fuzz_seeds OUTDIR   ->  OUTDIR/cache/* (whole cache files), OUTDIR/image/* (image data),
//                           OUTDIR/searchdb/* (Windows.db files), OUTDIR/disk/* (disks)
#include "CacheWriter.h"
#include "FormatWriter.h"
#include "SeedDisk.h"
#include "SeedSearchDb.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using orv::test::Bytes;
using orv::test::TCacheLayout;
using orv::test::TRecordLayout;

namespace {

// Draws in ARGB32 first because setPixel takes a palette index, not a colour, on an indexed image.
// Colours depend on the position alone, so each run gives the same pixels; qRgba keeps the low 8
// bits, so red, x * 16, starts again from 0 at x = 16.
QImage pattern(int w, int h, QImage::Format format) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 16, y * 16, (x ^ y) * 8, 128 + x * 8));
    return img.convertToFormat(format);
}

// Ends the program with status 1 when the format cannot be written, so a missing image plugin
// shows up at once and not as a corpus with fewer seeds.
Bytes encode(const QImage& img, const char* format, bool progressive = false) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    w.setQuality(60);
    if (progressive)
        w.setProgressiveScanWrite(true);
    if (!w.write(img)) {
        std::fprintf(stderr, "fuzz_seeds: cannot encode %s: %s\n", format, qPrintable(w.errorString()));
        std::exit(1);
    }
    return Bytes(out.begin(), out.end());
}

// Creates the folder on every call, which changes nothing once it exists, so callers need no
// set-up and no fixed order.
void put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    orv::test::WriteFile(dir / name, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    // Must exist before the first encode, so that Qt finds its image format plugins.
    QCoreApplication app(argc, argv);
    const fs::path out = argv[1];
    const fs::path images = out / "image";
    const fs::path caches = out / "cache";
    orv::fuzz::WriteSearchDbSeeds(out / "searchdb");
    orv::fuzz::WriteSearchEdbSeeds(out / "searchedb");
    orv::fuzz::WriteDiskSeeds(out / "disk");

    // These are used twice: as bare image data just below, and as the contents of cache records
    // further down.
    const Bytes png = orv::test::MakePng(6, 5, 3);
    const Bytes bmp = orv::test::MakeBmp(5, 4, 7);
    const Bytes jpg = encode(pattern(16, 16, QImage::Format_RGB32), "jpeg");
    const Bytes jpgProgressive = encode(pattern(24, 16, QImage::Format_RGB32), "jpeg", true);
    const Bytes jpgGray = encode(pattern(8, 8, QImage::Format_Grayscale8), "jpeg");

    put(images, "png-rgb", png);
    put(images, "png-argb", encode(pattern(7, 3, QImage::Format_ARGB32), "png"));
    put(images, "png-indexed", encode(pattern(4, 4, QImage::Format_Indexed8), "png"));
    put(images, "png-lying", orv::test::MakeLyingPng(100000, 100000));
    put(images, "bmp-24", bmp);
    put(images, "bmp-8", encode(pattern(5, 3, QImage::Format_Indexed8), "bmp"));
    put(images, "bmp-32", encode(pattern(3, 3, QImage::Format_ARGB32), "bmp"));
    put(images, "jpg-baseline", jpg);
    put(images, "jpg-progressive", jpgProgressive);
    put(images, "jpg-gray", jpgGray);
    // Just the two bytes that start a JPEG, with no frame after them.
    put(images, "jpg-marker-only", Bytes{0xFF, 0xD8});

    // The two versions that the header rule in fuzz_known.cpp accepts.
    for (const std::uint32_t version : {21u, 32u}) {
        const std::string v = std::to_string(version);
        TCacheLayout layout;
        layout.version = version;
        layout.records = {{u"8f3a2c0d1e4b5a69", png}, {u"", jpg, 4}, {u"b\u00fcld", bmp, 12}};
        put(caches, "three-kinds-v" + v, BuildCache(layout));

        // Works on a copy, so the plain layout stays as it was. The record without data goes in
        // second, giving png, empty, jpg, bmp; back() is therefore still the bmp, and that one
        // gets the record size of 0.
        TCacheLayout odd = layout;
        odd.records.insert(odd.records.begin() + 1, TRecordLayout{u"empty", {}});
        odd.records.back().recordSize = 0;
        odd.trailer = Bytes(16, 0);
        put(caches, "empty-and-size0-v" + v, BuildCache(odd));
    }
    {
        // A good record comes first and a damaged one second, so a reader has something to find
        // before it meets the damage. Each override is reset before the next is set, so every file
        // shows one kind of damage alone.
        TCacheLayout layout;
        layout.records = {{u"a", png}, {u"past-end", jpgGray}};
        // So near the 32-bit limit that adding 16 gives 0x100000000, which is 0 in 32 bits: it
        // tests sums of lengths as well as the plain bounds check.
        layout.records[1].nameLength = 0xFFFFFFF0;
        put(caches, "name-past-end", BuildCache(layout));
        layout.records[1].nameLength.reset();
        // Three bytes, which is one and a half UTF-16 units.
        layout.records[1].rawName = Bytes{'o', 0, 'd'};
        put(caches, "odd-name", BuildCache(layout));
        layout.records[1].rawName.reset();
        // 65536 bytes, far more than the 8 by 8 JPEG in this record has.
        layout.records[1].dataLength = 0x10000;
        put(caches, "data-past-end", BuildCache(layout));
        layout.records[1].dataLength.reset();
        layout.records[1].brokenSignature = true;
        put(caches, "broken-signature", BuildCache(layout));
    }
    {
        // No layout field is overridden here, so what is odd lies in the image data and not in the
        // cache around it. The gif record holds a bare signature; the last one is a JPEG that was
        // encoded normally.
        TCacheLayout layout;
        layout.records = {{u"lying", orv::test::MakeLyingPng(100000, 100000)},
                          {u"marker", Bytes{0xFF, 0xD8}},
                          {u"gif", Bytes{'G', 'I', 'F', '8', '9', 'a'}},
                          {u"progressive", jpgProgressive}};
        put(caches, "bad-images", BuildCache(layout));
    }
    {
        TCacheLayout layout;
        // Outside the versions that fuzz_known.cpp expects to be recognised.
        layout.version = 20;
        layout.records = {{u"x", png}};
        put(caches, "version-20", BuildCache(layout));
        // Version 21 is set again first, so that value20 alone decides how this file is taken. In
        // the same way value20 goes back to 1 before the file without records is written.
        layout.version = 21;
        layout.value20 = 0;
        put(caches, "value20-zero", BuildCache(layout));
        layout.records.clear();
        layout.value20 = 1;
        put(caches, "header-only", BuildCache(layout));
    }
    // Caches as Explorer writes them, of every version: checksums, a free record with a
    // remnant inside, and the index files.
    for (const std::uint32_t version : {20u, 21u, 30u, 31u, 32u}) {
        const std::string v = std::to_string(version);
        orv::test::TFullCache full;
        full.version = version;
        // Two records share one hash and name but hold different images, and the third has no data
        // at all.
        full.records = {{0x0904aefe9f68e62cull, u"904aefe9f68e62c", png},
                        {0x0904aefe9f68e62cull, u"904aefe9f68e62c", jpg, 2, 4},
                        {0x77ull, u"C:\\", {}}};
        full.freeSpan = 1024;
        full.hidden = {{100, {0x55ull, u"55", bmp}}};
        std::vector<std::size_t> offsets;
        // Fills offsets, so the cache has to be built before the index below, which stores
        // positions from it. The first index entry uses offsets[1], so it leads to the second of
        // the two records with the same hash.
        put(caches, "full-v" + v, orv::test::BuildFullCache(full, &offsets));
        put(caches, "idx-v" + v,
            orv::test::BuildIdx(
                version, 7,
                {{0x0904aefe9f68e62cull, 0x00004004, false, {{2, static_cast<std::uint32_t>(offsets[1])}}},
                 {0x77ull, 0, true, {{2, static_cast<std::uint32_t>(offsets[2])}}}}));
    }
    return 0;
}
