/*
 * Checks the path from a stored cache entry to a picture and on to a saved file. Small pictures,
 * sound and damaged, are packed into a cache in a scratch folder, opened again and decoded by
 * index, and the result is held against what was packed. Two further tests save the decoded
 * graphics, to show that the bytes on disk are the stored ones and that neither an existing file
 * nor the cache itself is touched. Scaling is tested on the decoder alone, without a cache.
 */
#include "CacheWriter.h"
#include "TestEnv.h"
#include "ThumbGraphics.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Draws a gradient and returns it as encoded by Qt. qRgb keeps the low eight bits of each channel,
// so pictures wider or higher than 32 pixels repeat the gradient: x = 40 gives 320, stored as 64.
Bytes encodeWithQt(const char* format, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 8, y * 8, 128));
    QByteArray ba;
    QBuffer buf(&ba);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return Bytes(ba.begin(), ba.end());
}

Bytes jpeg(int w = 12, int h = 9) { return encodeWithQt("JPEG", w, h); }

// A real JPEG whose frame header is patched to claim 60000 x 60000 pixels.
Bytes lyingJpeg() {
    Bytes b = jpeg(16, 16);
    // The search starts behind the two-byte start marker and stops while i + 8 is still a valid
    // index. Counted from the 0xFF, the frame header has two marker bytes, two length bytes and
    // one precision byte, so the height is at 5 and 6 and the width at 7 and 8.
    for (std::size_t i = 2; i + 8 < b.size(); ++i) {
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
            b[i + 5] = 0xEA; // height 0xEA60 = 60000
            b[i + 6] = 0x60;
            b[i + 7] = 0xEA;
            b[i + 8] = 0x60;
            break;
        }
    }
    return b;
}

// One row of the decoding table. The kind and size are compared only for rows that decode; what
// also becomes part of the record's name in the cache.
struct DecodeCase {
    const char* what;
    Bytes data;
    bool decodes;
    TThumbKind kind;
    QSize size;
};

class GetThumbGraphicTest : public ::testing::Test {
protected:
    // Must stay declared before tmpEnv, which is built from its path. Destruction runs in reverse,
    // so the override ends before the folder object does.
    test::TScratchDir dir;
    test::TScopedTempDir tmpEnv{dir.path()};
};

TEST_F(GetThumbGraphicTest, ChoosesTheKindByTheFirstTwoBytesOnly) {
    Bytes pngNamedLikeJpeg = test::MakePng(5, 4);
    Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    Bytes markerOnly{0xFF, 0xD8};
    Bytes jpegBehindBm = jpeg();
    // The JPEG behind the two letters is complete, so a decoder chosen by searching the content
    // would succeed; the row fails only because the first two bytes decide.
    jpegBehindBm.insert(jpegBehindBm.begin(), {'B', 'M'});
    Bytes brokenCrc = test::MakePng(6, 6);
    // The signature takes 8 bytes, the chunk's length and type 8 more and the IHDR body 13, so 8 +
    // 8 + 13 = 29 is the first checksum byte.
    brokenCrc[29] ^= 0xFF; // inside the IHDR CRC
    Bytes cutJpeg = jpeg(64, 64);
    // Removes the end marker and the last scan bytes. The expected size is still the full 64 x 64,
    // because a cut scan does not make the JPEG decoder give up.
    cutJpeg.resize(cutJpeg.size() - 40);
    Bytes truncatedPng = test::MakePng(30, 30);
    truncatedPng.resize(truncatedPng.size() / 2);

    const std::vector<DecodeCase> cases = {
        {"png", test::MakePng(7, 3), true, TThumbKind::Png, {7, 3}},
        {"jpeg", jpeg(12, 9), true, TThumbKind::Jpeg, {12, 9}},
        {"bmp", test::MakeBmp(5, 6), true, TThumbKind::Bitmap, {5, 6}},
        {"gif is tried as a bitmap and fails", gif, false, TThumbKind::Bitmap, {}},
        {"jpeg marker only", markerOnly, false, TThumbKind::Jpeg, {}},
        {"jpeg cut short still loads", cutJpeg, true, TThumbKind::Jpeg, {64, 64}},
        {"jpeg claiming 60000 x 60000", lyingJpeg(), false, TThumbKind::Jpeg, {}},
        {"one byte", Bytes{0x89}, false, TThumbKind::Bitmap, {}},
        {"jpeg data behind BM", jpegBehindBm, false, TThumbKind::Bitmap, {}},
        {"png with broken CRC", brokenCrc, false, TThumbKind::Png, {}},
        {"png cut in half", truncatedPng, false, TThumbKind::Png, {}},
        {"png claiming 100000 x 100000", test::MakeLyingPng(100000, 100000), false, TThumbKind::Png, {}},
        {"png claiming 9000 x 9000 in a tiny file", test::MakeLyingPng(9000, 9000), false, TThumbKind::Png, {}},
    };
    test::TCacheLayout layout;
    // Records are added in table order, so index i means the same entry in cases, layout.records
    // and the database. Widening the text char by char works because the descriptions are plain
    // ASCII.
    for (const auto& c : cases)
        layout.records.emplace_back(u"name-" + std::u16string(c.what, c.what + std::char_traits<char>::length(c.what)),
                                    c.data);
    const fs::path p = dir / "g.db";
    test::WriteFile(p, test::BuildCache(layout));
    const auto db = TVLThumbsDB::CreateBuffered(p);
    ASSERT_EQ(db->NumThumbs(), static_cast<int>(cases.size()));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // Starts out non-empty so that a failed decode has to clear it; an untouched name would be
        // caught below.
        std::u16string name = u"stale";
        const auto g = GetThumbGraphic(*db, static_cast<std::int32_t>(i), name);
        EXPECT_EQ(ThumbDataWellFormed(c.data), c.decodes) << "the save check agrees with decoding";
        if (!c.decodes) {
            EXPECT_FALSE(g);
            EXPECT_TRUE(name.empty());
            continue;
        }
        ASSERT_TRUE(g);
        EXPECT_EQ(g->Kind(), c.kind);
        EXPECT_EQ(g->Image().size(), c.size);
        EXPECT_EQ(g->Data(), c.data);
        EXPECT_EQ(name, layout.records[i].name);
    }
    std::u16string name;
    // The two ends differ: an index one past the last entry gives no graphic, a negative one
    // throws.
    EXPECT_FALSE(GetThumbGraphic(*db, db->NumThumbs(), name));
    EXPECT_THROW(GetThumbGraphic(*db, -1, name), std::out_of_range);
}

TEST(DecodeImageData, ScalesToTheBoundingBoxKeepingTheAspectRatio) {
    const Bytes data = jpeg(64, 32);
    // The tighter side decides: 16/64 is smaller than 16/32, so both sides shrink to a quarter,
    // giving 16 x 8.
    const QImage img = DecodeImageData(data, TThumbKind::Jpeg, QSize(16, 16));
    EXPECT_EQ(img.size(), QSize(16, 8));
    EXPECT_EQ(DecodeImageData(data, TThumbKind::Jpeg).size(), QSize(64, 32));
    EXPECT_TRUE(DecodeImageData(data, TThumbKind::Png).isNull()) << "no trial of other decoders";
}

TEST_F(GetThumbGraphicTest, SaveWritesExactlyTheStoredBytesAndNeverReplaces) {
    const Bytes data = jpeg(20, 20);
    const auto g = NewGraphicOfKind(TThumbKind::Jpeg);
    ASSERT_TRUE(g->LoadFromStream(data));
    const fs::path out = dir / "a.jpg";
    g->SaveToFile(out);
    EXPECT_EQ(test::ReadFile(out), data);

    try {
        g->SaveToFile(out);
        ADD_FAILURE() << "an existing file was replaced";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
    }
    EXPECT_EQ(test::ReadFile(out), data);

    // A failed write leaves nothing behind in the folder.
    const fs::path ro = dir / "ro";
    fs::create_directory(ro);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write regardless of the permission bits, so the failure can only be provoked as
    // another user.
    if (::geteuid() != 0) {
        EXPECT_THROW(g->SaveToFile(ro / "b.jpg"), std::system_error);
        EXPECT_TRUE(fs::is_empty(ro));
    }
    EXPECT_THROW(g->SaveToFile(dir / "missing" / "c.jpg"), std::system_error);
    // Only the saved file is left: no temporary parts.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++n;
    EXPECT_EQ(n, 2u); // a.jpg and ro/
}

TEST_F(GetThumbGraphicTest, DecodingLeavesTheCacheUnchanged) {
    test::TCacheLayout layout;
    layout.records = {{u"a", jpeg()}, {u"b", test::MakePng(4, 4)}, {u"c", test::MakeBmp(3, 3)}};
    const Bytes bytes = test::BuildCache(layout);
    const fs::path p = dir / "thumbcache_96.db";
    test::WriteFile(p, bytes);
    // Taken before the cache is opened, so that opening counts as well as decoding and saving. A
    // rewrite with equal bytes would pass the content check but move this time.
    const auto mtime = fs::last_write_time(p);
    const auto db = TVLThumbsDB::CreateBuffered(p);
    for (std::int32_t i = 0; i < db->NumThumbs(); ++i) {
        std::u16string name;
        const auto g = GetThumbGraphic(*db, i, name);
        ASSERT_TRUE(g);
        g->SaveToFile(dir / (std::to_string(i) + ".out"));
    }
    EXPECT_EQ(test::ReadFile(p), bytes);
    EXPECT_EQ(fs::last_write_time(p), mtime);
}

} // namespace
} // namespace orv
