/*
 * Checks that a wiped file is first overwritten with the pattern over its whole length and then
 * deleted, and that a file which cannot be overwritten keeps both its name and its content. The
 * fixture writes content that differs from the pattern, so bytes that were skipped show up. The
 * outcome is read back through a second hard link or from the file that was left in place.
 */
#include "CacheWriter.h"
#include "UtilTestSupport.h"
#include "VLBaseUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::size_t MiB = 0x100000;

class WipeTest : public ::testing::Test {
protected:
    test::TScratchDir dir;

    fs::path make(const fs::path& name, std::size_t n) {
        const fs::path p = dir / name;
        Bytes b(n);
        // 7 is odd, so the values run through all 256 bytes before they repeat, and at most one
        // byte in 256 equals the pattern by chance.
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>(i * 7 + 1); // never 0x3E at every byte
        test::WriteFile(p, b);
        return p;
    }
    static void makeReadOnly(const fs::path& p, bool ro) {
        fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        ro ? fs::perm_options::remove : fs::perm_options::add);
    }
};

// A second name for the same file keeps its content visible after the wipe deleted the
// first: what the disk held just before the delete.
TEST_F(WipeTest, OverwritesEveryByteOnceThenDeletes) {
    // The sizes lie on, just below and just above whole MiB, plus two tiny ones. Taken in MiB
    // steps, 2 * MiB + 3 is two full pieces and a rest of 3 bytes.
    const std::size_t sizes[] = {MiB, MiB + 1, 100, 1, 2 * MiB + 3, MiB - 1};
    for (const std::size_t n : sizes) {
        const fs::path p = make(u"w\u00e9_\u65e5\u672c", n);
        const fs::path witness = dir / "witness";
        std::error_code ec;
        fs::create_hard_link(p, witness, ec);
        if (ec)
            GTEST_SKIP() << "no hard links here: " << ec.message();
        EXPECT_TRUE(WipeAndDeleteFile(p)) << n;
        EXPECT_FALSE(fs::exists(p)) << n;
        const Bytes after = test::ReadFile(witness);
        // A longer file would mean that the last piece was written at full block length.
        EXPECT_EQ(after.size(), n) << "length must not change";
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == WipePattern; }))
            << "not every byte overwritten, size " << n;
        // The name must be free for the next size: creating a hard link fails if it exists, and
        // the test would then be skipped.
        fs::remove(witness);
    }
}

TEST_F(WipeTest, ThePatternBlockIsMadeOnceAndReused) {
    ASSERT_TRUE(WipeAndDeleteFile(make("a", 10)));
    const std::uint8_t* block = WipeBuffer();
    ASSERT_NE(block, nullptr);
    // The value is spelled out here, so a change of the WipePattern constant does not go
    // unnoticed.
    EXPECT_TRUE(std::all_of(block, block + WipeBufferSize, [](std::uint8_t b) { return b == 0x3E; }));
    // A larger file than the first, to show that the block is neither replaced nor moved for it.
    ASSERT_TRUE(WipeAndDeleteFile(make("b", MiB + 5)));
    EXPECT_EQ(WipeBuffer(), block);
}

TEST_F(WipeTest, EmptyFileIsDeletedWithoutAWriteOpen) {
    const fs::path p = make("empty", 0);
    EXPECT_TRUE(WipeAndDeleteFile(p));
    EXPECT_FALSE(fs::exists(p));
#ifndef _WIN32
    // Proof that no write open happens: the write open of a read-only file would fail.
    // (Windows refuses to delete read-only files at all.)
    const fs::path ro = make("empty-ro", 0);
    makeReadOnly(ro, true);
    EXPECT_TRUE(WipeAndDeleteFile(ro));
    EXPECT_FALSE(fs::exists(ro));
#endif
}

TEST_F(WipeTest, FilesItMayNotOrCannotOverwriteStayUntouched) {
    const fs::path ro = make("read-only", 300);
    const Bytes roBefore = test::ReadFile(ro);
    makeReadOnly(ro, true);
    EXPECT_FALSE(WipeAndDeleteFile(ro));
    // Changes the permissions only, so the comparison below still shows what the refused wipe left
    // behind.
    makeReadOnly(ro, false);
    EXPECT_EQ(test::ReadFile(ro), roBefore);

    const fs::path held = make(u"held_\u00e9", MiB + 1);
    const Bytes heldBefore = test::ReadFile(held);
    {
        // Held in a block of its own, because on Windows the file cannot be read back until this
        // handle is closed.
        const test::THeldFile lock(held);
        ASSERT_TRUE(lock.Held());
        EXPECT_FALSE(WipeAndDeleteFile(held)) << "a file in use must be neither overwritten nor deleted";
    }
    EXPECT_EQ(test::ReadFile(held), heldBefore);

    fs::create_directory(dir / "folder");
    EXPECT_FALSE(WipeAndDeleteFile(dir / "folder"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(WipeAndDeleteFile(dir / "missing"));
    EXPECT_FALSE(WipeAndDeleteFile(fs::path()));
}

} // namespace
} // namespace orv
