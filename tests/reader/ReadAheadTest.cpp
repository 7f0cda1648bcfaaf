// Reads ahead through a file: whatever the pattern of reads, the bytes are the file's,
// and a leased block keeps its bytes while the reader moves on.
#include "CacheWriter.h"
#include "FileIO.h"
#include "ReadAhead.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv {
namespace {

using test::Bytes;

// The file is 3 MiB and 77 bytes long, so it does not end on a block boundary and the last block
// is a short one.
class ReadAheadTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    Bytes bytes;
    TReadOnlyFile file;

    void SetUp() override {
        bytes.resize(3 * 1024 * 1024 + 77);
        // A fixed seed gives the same bytes in each run. The top byte is used because the low bits
        // of such a generator repeat after a short period, and a read from the wrong offset could
        // then go unnoticed.
        std::uint32_t x = 12345;
        for (auto& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        test::WriteFile(dir / "f.bin", bytes);
        std::error_code ec;
        ASSERT_TRUE(file.Open(dir / "f.bin", ec)) << ec.message();
    }
};

TEST_F(ReadAheadTest, EveryPatternReadsTheFilesBytes) {
    struct TCase {
        const char* what;
        // The step is unsigned, and going backwards relies on wrap-around: adding 2^64 - 100003
        // subtracts 100003. Once the position would fall below zero it becomes huge, which ends
        // the loop.
        std::uint64_t start, step;
        std::size_t len;
        std::size_t block;
        bool split;
    };
    const TCase cases[] = {
        {"records close together, two threads", 24, 7800, 600, 1 << 20, true},
        {"records close together, one thread", 24, 7800, 600, 1 << 20, false},
        {"records far apart", 10, 300000, 100, 1 << 20, true},
        {"records some 20 KB apart", 10, 20000, 300, 1 << 20, true},
        {"a little apart", 5, 3000, 64, 64 * 1024, true},
        {"reads longer than a block", 0, 1500000, 1400000, 1 << 20, true},
        {"backwards", 3 * 1024 * 1024, static_cast<std::uint64_t>(-100003), 512, 1 << 20, true},
    };
    for (const TCase& c : cases) {
        TReadAhead reader(file, c.block, c.split);
        EXPECT_EQ(reader.Size(), bytes.size());
        std::vector<std::uint8_t> got(c.len);
        for (std::uint64_t pos = c.start; pos < bytes.size(); pos += c.step) {
            // The last read is cut to what the file still holds. The backwards case starts with
            // this: at 3 MiB just 77 of its 512 bytes are left.
            const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(c.len, bytes.size() - pos));
            ASSERT_TRUE(reader.Read(pos, got.data(), len)) << c.what << " at " << pos;
            ASSERT_EQ(std::memcmp(got.data(), bytes.data() + pos, len), 0) << c.what << " at " << pos;
            // Peek may answer null, and the test accepts that; a pointer it does return must show
            // the same bytes as Read.
            if (const std::uint8_t* p = reader.Peek(pos, len)) {
                ASSERT_EQ(std::memcmp(p, bytes.data() + pos, len), 0) << c.what << " at " << pos;
            }
        }
        // Past the end nothing is read, and nothing is lent.
        EXPECT_FALSE(reader.Read(bytes.size() - 10, got.data(), 11)) << c.what;
        // Asking for zero bytes does not help when the position lies beyond the end.
        EXPECT_EQ(reader.Peek(bytes.size() + 1, 0), nullptr) << c.what;
    }
}

TEST_F(ReadAheadTest, ALeasedBlockKeepsItsBytesWhileTheReaderMovesOn) {
    TReadAhead reader(file, 256 * 1024, false);
    std::vector<std::pair<std::shared_ptr<const void>, const std::uint8_t*>> leases;
    std::vector<std::uint64_t> at;
    for (std::uint64_t pos = 100; pos + 1000 < bytes.size(); pos += 9000) {
        const std::uint8_t* p = reader.Peek(pos, 1000);
        ASSERT_NE(p, nullptr);
        auto lease = reader.Lease(p, 1000);
        ASSERT_TRUE(lease);
        // The lease is kept beside the raw pointer, since it is what keeps the bytes behind the
        // pointer alive.
        leases.emplace_back(std::move(lease), p);
        at.push_back(pos);
    }
    // The comparison waits until the reader has passed through the whole file. If a leased block's
    // memory were filled again, the early leases would now show later bytes.
    for (std::size_t i = 0; i < leases.size(); ++i)
        ASSERT_EQ(std::memcmp(leases[i].second, bytes.data() + at[i], 1000), 0) << "lease " << i;
    // Bytes not from the current block are not lent.
    const std::uint8_t outside = 0;
    EXPECT_FALSE(reader.Lease(&outside, 1));
}

} // namespace
} // namespace orv
