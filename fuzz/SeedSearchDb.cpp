// Seeds for fuzz_search_db: small Windows.db files on the real schema.
#include "SeedSearchDb.h"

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

} // namespace orv::fuzz
