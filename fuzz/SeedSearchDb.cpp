// Seeds for fuzz_search_db: small Windows.db files on the real schema.
#include "SeedSearchDb.h"

#include "EseWriter.h"
#include "WindowsDbFixture.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace orv::fuzz {

void WriteSearchDbSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    using orv::test::TWindowsDbFixture;
    {
        TWindowsDbFixture db(dir / "items");
        db.StandardProperties();
        db.Item(1, 0x020EA23E4D6D1C2F, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu");
        db.Item(2, 0x1C3D0A9271D0FDFF, "C:\\Users");
        db.Blob(3, TWindowsDbFixture::kId, {1, 2, 3});
        db.Blob(3, TWindowsDbFixture::kPath, {'C', 0, ':', 0});
        db.Blob(4, TWindowsDbFixture::kSize, TWindowsDbFixture::IdBytes(99));
    }
    {
        TWindowsDbFixture db(dir / "utf16", "UTF-16le");
        db.StandardProperties();
        db.Item(7, 0x14689f01a6e63900, "C:\\Users\\J\xC3\xBCrgen\\Desktop\\Targets");
    }
}

void WriteSearchEdbSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const auto read = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    const auto write = [&](const char* name, const std::vector<char>& b) {
        std::ofstream(dir / name, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    };
    const std::filesystem::path data = ORV_ESE_SEED_DIR;
    // SRUM, 4 KiB pages: header, catalog and the first small tables (pages 1-40).
    auto srum = read(data / "ese-srum" / "SRUDB_Win10_RathbunVM_Clean.dat");
    if (srum.size() > 42 * 4096)
        srum.resize(42 * 4096);
    write("srum-head", srum);
    // Small ones of our own making: 4 KiB pages with a two-level tree, and the extended
    // 32 KiB layout.
    std::vector<orv::test::ese::TEdbItem> items;
    for (std::uint32_t i = 1; i <= 60; ++i)
        items.push_back({i, i % 5 ? 0x1000u + i : 0, "C:\\Bilder\\IMG_" + std::to_string(i) + ".jpg",
                         0x01D8000000000000ull + i, i * 100ull});
    for (const std::uint32_t ps : {4096u, 32768u}) {
        const auto b =
            orv::test::ese::BuildEdb(ps == 4096 ? items : decltype(items)(items.begin(), items.begin() + 8), ps);
        write(ps == 4096 ? "built-4k" : "built-32k", std::vector<char>(b.begin(), b.end()));
    }
    // The same database in dirty shutdown (state 2), header checksums left stale.
    if (srum.size() > 4096 + 56) {
        srum[52] = 2;
        srum[4096 + 52] = 2;
        write("srum-dirty", srum);
    }
}

} // namespace orv::fuzz
