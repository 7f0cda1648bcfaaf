// Writes the demo caches of examples/demo/ (run by scripts/make-demo).
#include "CacheWriter.h"
#include "Pictures.h"

#include <QGuiApplication>

#include <filesystem>
#include <iostream>

using namespace orv::test;
namespace fs = std::filesystem;

namespace {

void writeCache(const fs::path& file, std::uint32_t version, int side, int count, unsigned seed0) {
    TCacheLayout layout;
    layout.version = version;
    for (int i = 0; i < count; ++i) {
        // One seed gives both the picture and its entry name, so a rerun produces the same
        // pictures under the same names.
        const unsigned seed = seed0 + static_cast<unsigned>(i);
        // Mostly JPEG as Explorer stores photos, some PNG, one BMP per cache.
        const TPictureFormat fmt = i == 2       ? TPictureFormat::Bmp
                                   : i % 3 == 1 ? TPictureFormat::Png
                                                : TPictureFormat::Jpeg;
        const int w = side;
        // Odd entries are landscape, even ones square: a side of 96 gives 96x72 and 96x96 in turn.
        const int h = i % 2 ? side * 3 / 4 : side;
        const int bmpSide = std::min(side, 96); // keep the demo small
        const QImage img =
            fmt == TPictureFormat::Bmp ? DrawPicture(bmpSide, bmpSide * 3 / 4, seed) : DrawPicture(w, h, seed);
        // The last argument cycles through 0, 8 and 16, so neighbouring records differ in it.
        TRecordLayout r(EntryName(seed), EncodePicture(img, fmt), static_cast<std::uint32_t>((i * 8) % 24));
        layout.records.push_back(std::move(r));
        // This record comes on top of count: a cache of 8 pictures holds 9 records, while the
        // message below still says 8.
        if (i == 3)
            layout.records.emplace_back(EntryName(seed + 1000),
                                        Bytes{}); // an entry without data, as Explorer leaves them
    }
    WriteFile(file, BuildCache(layout));
    std::cout << file.string() << ": " << count << " thumbnails\n";
}

} // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin when the application object is built, so this has to come
    // first; it lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path("examples/demo");
    fs::create_directories(out / "win7");
    // The start seeds lie further apart than the counts (1 to 8, 20 to 29, 40 to 53, 60 to 67, 80
    // to 85), so no picture seed occurs in two caches.
    writeCache(out / "thumbcache_32.db", 32, 32, 8, 1);
    writeCache(out / "thumbcache_96.db", 32, 96, 10, 20);
    writeCache(out / "thumbcache_256.db", 32, 256, 14, 40);
    writeCache(out / "win7" / "thumbcache_96.db", 21, 96, 8, 60);
    writeCache(out / "win7" / "thumbcache_256.db", 21, 256, 6, 80);
    return 0;
}
