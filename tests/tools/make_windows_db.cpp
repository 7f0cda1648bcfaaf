// Writes a Windows.db on the real schema for the Windows/Linux comparison
// (tests/wincli/compare-with-linux): one item per HASH PATH pair, with dates and a size
// made from its position, so every report column from the index has a value.
//   orv_make_windows_db OUT.db HASH PATH [HASH PATH...]
#include "WindowsDbFixture.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::cerr << "usage: orv_make_windows_db OUT.db HASH PATH [HASH PATH...]\n";
        return 2;
    }
    try {
        using orv::test::TWindowsDbFixture;
        TWindowsDbFixture db(argv[1]);
        db.StandardProperties();
        db.DateProperties();
        db.Exec("BEGIN");
        for (int i = 2, work = 1; i + 1 < argc; i += 2, ++work) {
            const std::uint64_t hash = std::strtoull(argv[i], nullptr, 16);
            db.Item(work, hash, argv[i + 1]);
            // 2021-03-04T05:06:07.1234567Z plus whole days and seconds per item.
            const std::uint64_t base = 132593079671234567ull + static_cast<std::uint64_t>(work) * 864000000000ull;
            db.Blob(work, TWindowsDbFixture::kModified, TWindowsDbFixture::IdBytes(base));
            db.Blob(work, TWindowsDbFixture::kCreated, TWindowsDbFixture::IdBytes(base - 10000000));
            db.Blob(work, TWindowsDbFixture::kAccessed, TWindowsDbFixture::IdBytes(base + 20000000));
            db.Blob(work, TWindowsDbFixture::kGathered, TWindowsDbFixture::IdBytes(base + 30000000));
            db.Blob(work, TWindowsDbFixture::kSize,
                    TWindowsDbFixture::IdBytes(1000u * static_cast<unsigned>(work) + 7));
        }
        db.Exec("COMMIT");
    } catch (const std::exception& e) {
        std::cerr << "orv_make_windows_db: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
