// The image layer's portable parts: addresses of files inside images, and carving over
// runs of bytes (records across read blocks, records cut at the end of their run).
#include "Carve.h"
#include "DiskImage.h"
#include "FormatWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv::image {
namespace {

// Each row gives an address and the parts it must split into; rows that must be refused leave the
// parts empty, and the loop skips them once the refusal is confirmed.
TEST(ImageAddressTest, AddressesNameImagePartitionAndPath) {
    struct TCase {
        std::string text;
        bool ok;
        std::string image;
        unsigned partition;
        std::string path;
    };
    // A mark is "#p", a number and a colon, followed by a path that starts with a slash or
    // backslash. A lone # stays part of the image name, as in a#b, and backslashes in the path
    // come back as slashes.
    const std::vector<TCase> cases{
        {"case.E01#p2:/Users/alice/thumbcache_256.db", true, "case.E01", 2, "/Users/alice/thumbcache_256.db"},
        {"/cases/a#b/disk.dd#p0:/x.db", true, "/cases/a#b/disk.dd", 0, "/x.db"},
        {"disk.vhdx#p12:\\Users\\bob\\x.db", true, "disk.vhdx", 12, "/Users/bob/x.db"},
        {"x#p1:/a#p3:/b.db", true, "x#p1:/a", 3, "/b.db"}, // the last volume mark counts
        {"case.E01", false, "", 0, ""},
        {"case.E01#p:/x.db", false, "", 0, ""},
        {"case.E01#p2/x.db", false, "", 0, ""},
        {"case.E01#p2:x.db", false, "", 0, ""},
        {"#p2:/x.db", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto a = ParseAddress(c.text);
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (!a)
            continue;
        EXPECT_EQ(a->image.string(), c.image) << c.text;
        EXPECT_EQ(a->partition, c.partition) << c.text;
        EXPECT_EQ(a->path, c.path) << c.text;
    }
    EXPECT_EQ(AddressText("case.E01", 2, "/Users/a.db"), "case.E01#p2:/Users/a.db");
}

TEST(ImageAddressTest, ImagesAreKnownByTheirNamesOnly) {
    // These are bare names with no files behind them, so the answer rests on the extension alone.
    // Case does not matter, and of numbered segments only the first counts: E01 and 001 are
    // images, E02 and 002 are not.
    for (const char* name : {"case.E01", "case.e01", "disk.001", "x.dd", "x.RAW", "x.img", "x.vhd", "x.VHDX", "x.vmdk"})
        EXPECT_TRUE(LooksLikeImage(name)) << name;
    for (const char* name : {"thumbcache_256.db", "case.E02", "disk.002", "Windows.edb", "noext"})
        EXPECT_FALSE(LooksLikeImage(name)) << name;
}

TEST(ImageAddressTest, BuildsWithoutImageLibrariesSaySoInGerman) {
    if (ImagesSupported())
        GTEST_SKIP() << "this build reads images";
    std::string why;
    EXPECT_EQ(TDiskImage::Open("case.E01", why), nullptr);
    EXPECT_EQ(why, kNoImageSupport);
    EXPECT_NE(why.find("Images"), std::string::npos);
}

// What the tests keep of a carved record. The data is reduced to its size and checksum result
// inside the callback, so nothing refers to the carver's buffer afterwards.
struct TFound {
    std::uint64_t offset;
    std::uint64_t hash;
    bool cut;
    std::size_t dataSize;
    bool dataCrcOk;
};

// Carves over a byte vector in place of a disk. The block size is passed through so that a test
// can force records to straddle reads.
std::vector<TFound> carve(const test::Bytes& bytes, const std::vector<TByteRun>& runs, std::size_t block) {
    std::vector<TFound> found;
    Carve(
        [&](std::uint64_t at, void* buf, std::size_t len) -> std::int64_t {
            // Zero means the end of the data. The test has to come first, since the subtraction
            // below would wrap around for an offset past the end.
            if (at >= bytes.size())
                return 0;
            const std::size_t n = std::min<std::size_t>(len, bytes.size() - static_cast<std::size_t>(at));
            std::memcpy(buf, bytes.data() + at, n);
            return static_cast<std::int64_t>(n);
        },
        runs,
        [&](const TCarvedRecord& r, fmt::ByteSpan data) {
            // A checksum that was not computed counts as not ok, the same as one that differs.
            found.push_back({r.offset, r.header.hash, r.cut, data.size(),
                             r.dataCrcComputed && *r.dataCrcComputed == r.header.dataChecksum});
        },
        nullptr, block);
    return found;
}

// The runs cover 0 to 2048 and 4096 to 6144. Record b starts at 1900 with 300 data bytes, so it
// ends beyond 2200 and its tail lies in the gap between them. Its header fits into the 148 bytes
// left, which is why the hash is still reported while no data is.
TEST(CarveTest, RecordsAcrossReadBlocksAreWholeAndRecordsPastTheirRunAreCut) {
    test::Bytes bytes(8192, 0);
    const test::Bytes a = test::BuildFullRecord(32, {0xa1, u"a", test::Bytes(300, 0x11)});
    const test::Bytes b = test::BuildFullRecord(21, {0xb2, u"b", test::Bytes(300, 0x22)});
    const test::Bytes c = test::BuildFullRecord(32, {0xc3, u"c", test::Bytes(300, 0x33)});
    std::copy(a.begin(), a.end(), bytes.begin() + 200);  // crosses the 256-byte read blocks
    std::copy(b.begin(), b.end(), bytes.begin() + 1900); // runs past the first run's end
    std::copy(c.begin(), c.end(), bytes.begin() + 5000); // whole in the second run
    const auto found = carve(bytes, {{0, 2048}, {4096, 2048}}, 256);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].offset, 200u);
    EXPECT_FALSE(found[0].cut);
    EXPECT_EQ(found[0].dataSize, 300u);
    EXPECT_TRUE(found[0].dataCrcOk);
    EXPECT_EQ(found[1].hash, 0xb2u);
    EXPECT_TRUE(found[1].cut) << "its rest lies outside the run, though the bytes are there";
    EXPECT_EQ(found[1].dataSize, 0u);
    EXPECT_EQ(found[2].offset, 5000u);
    EXPECT_FALSE(found[2].cut);
    EXPECT_TRUE(found[2].dataCrcOk);

    // One run over everything: b is whole.
    const auto all = carve(bytes, {{0, bytes.size()}}, 1 << 20);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[1].cut);
    EXPECT_TRUE(all[1].dataCrcOk);
}

TEST(CarveTest, ASignatureWithoutAVerifyingHeaderIsNoRecord) {
    // Filling with C puts a possible first signature letter before every real one, so the search
    // must cope with false starts such as CCMMM.
    test::Bytes bytes(4096, 'C');
    test::Bytes rec = test::BuildFullRecord(32, {0xd4, u"d", test::Bytes(64, 0x44)});
    // The signature itself stays intact, so the record is found as a candidate and has to fail on
    // its checksum.
    rec[9] ^= 1; // the hash: the header checksum no longer verifies
    std::copy(rec.begin(), rec.end(), bytes.begin() + 100);
    std::memcpy(bytes.data() + 1000, "CMMMCMMM", 8);
    EXPECT_TRUE(carve(bytes, {{0, bytes.size()}}, 512).empty());
}

} // namespace
} // namespace orv::image
