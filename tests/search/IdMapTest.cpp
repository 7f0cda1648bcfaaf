#include "SearchIndex.h"

#include <gtest/gtest.h>

namespace orv::search {
namespace {

TIndexItem item(std::int64_t work, std::uint64_t idLe, const char* path) {
    TIndexItem it;
    it.workId = work;
    it.idLe = idLe;
    it.path = path;
    return it;
}

TEST(ThumbnailIdMap, MatchesBothByteOrdersAndSaysWhich) {
    // Windows 7 stores the id big-endian: its bytes read as LE are the hash reversed.
    const TThumbnailIdMap map({item(1, 0x14689f01a6e63900, "C:\\le"), item(2, 0x0039e6a6019f6814 ^ 0xFF, "C:\\x"),
                               item(3, 0x2c8e669ffeae0409, "C:\\be"), item(4, 0x1111111111111111, "C:\\pal")});
    const auto le = map.Find(0x14689f01a6e63900);
    ASSERT_EQ(le.size(), 1u);
    EXPECT_EQ(le[0].item->path, "C:\\le");
    EXPECT_EQ(le[0].order, TByteOrder::LittleEndian);
    const auto be = map.Find(0x0904aefe9f668e2c);
    ASSERT_EQ(be.size(), 1u);
    EXPECT_EQ(be[0].item->path, "C:\\be");
    EXPECT_EQ(be[0].order, TByteOrder::BigEndian);
    const auto pal = map.Find(0x1111111111111111);
    ASSERT_EQ(pal.size(), 1u);
    EXPECT_EQ(pal[0].order, TByteOrder::LittleEndian);
    // The stored bytes printed as a number (00 39 E6 ...) are the reversed id.
    const auto trap = map.Find(0x0039e6a6019f6814);
    ASSERT_EQ(trap.size(), 1u);
    EXPECT_EQ(trap[0].item->path, "C:\\le");
    EXPECT_EQ(trap[0].order, TByteOrder::BigEndian);
    EXPECT_STREQ(ByteOrderName(TByteOrder::BigEndian), "be");
}

TEST(ThumbnailIdMap, LittleEndianMatchesComeFirst) {
    // One item's id is another's reversed: both match, the stored order first.
    const TThumbnailIdMap map({item(9, 0x0807060504030201, "C:\\rev"), item(5, 0x0102030405060708, "C:\\same")});
    const auto found = map.Find(0x0102030405060708);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].item->path, "C:\\same");
    EXPECT_EQ(found[0].order, TByteOrder::LittleEndian);
    EXPECT_EQ(found[1].item->path, "C:\\rev");
    EXPECT_EQ(found[1].order, TByteOrder::BigEndian);
}

// Version 20 records: the key is the identifier read as hex, not the record hash.
TEST(ThumbnailIdMap, Version20IdentifiersAreReadAsHex) {
    const TThumbnailIdMap map({item(1, 0x53618da82bed78fb, "C:\\vista.lnk"), item(2, 0x020ea23e4d6d1c2f, "C:\\z")});
    struct Case {
        std::u16string identifier;
        const char* path; // nullptr: no match
    };
    const std::vector<Case> cases = {
        {u"53618da82bed78fb", "C:\\vista.lnk"},
        {u"53618DA82BED78FB", "C:\\vista.lnk"},
        {u"20ea23e4d6d1c2f", "C:\\z"}, // identifiers drop leading zeros
        {u"020ea23e4d6d1c2f", "C:\\z"},
        {u"", nullptr},
        {u"153618da82bed78fb", nullptr}, // 17 digits
        {u"::{645FF040-5081-101B-9F08-00AA002F954E}", nullptr},
        {u"?6a0083d3?10000000196bb", nullptr},
        {u"C:\\", nullptr},
    };
    for (const auto& c : cases) {
        const auto found = map.FindIdentifier(c.identifier);
        if (!c.path) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].item->path, c.path);
    }
}

} // namespace
} // namespace orv::search
