// Images that lie about their size or are broken, stored as a cache entry: decoding at
// full size (GetThumbGraphic) and at display size answers none, in a child process
// under a time bound and an address-space cap, so a pixel buffer of the claimed size
// would show up as a failure. Sound images decode under the same bounds.
#include "BoundedRun.h"
#include "CacheWriter.h"
#include "TestEnv.h"
#include "ThumbGraphics.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes jpeg(int w, int h, bool progressive = false) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(40, 90, 160));
    QByteArray ba;
    QBuffer buf(&ba);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(img));
    return Bytes(ba.begin(), ba.end());
}

void putBe16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A real JPEG whose frame header (SOF0 or SOF2) claims another size.
Bytes jpegClaiming(std::uint16_t w, std::uint16_t h, bool progressive = false) {
    Bytes b = jpeg(16, 16, progressive);
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
            putBe16(b, i + 5, h);
            putBe16(b, i + 7, w);
            return b;
        }
    ADD_FAILURE() << "no frame header";
    return b;
}

// A real BMP whose info header claims another size (negative height: top-down rows).
Bytes bmpClaiming(std::uint32_t w, std::uint32_t h) {
    Bytes b = test::MakeBmp(4, 4);
    putLe32(b, 18, w);
    putLe32(b, 22, h);
    return b;
}

Bytes pngWithBrokenDataCrc() {
    Bytes b = test::MakePng(8, 8);
    // IEND is the last 12 bytes; the IDAT chunk's CRC sits right before it.
    b[b.size() - 13] ^= 0x5A;
    return b;
}

struct ImageCase {
    const char* what;
    Bytes data;
    QSize decodesTo; // invalid: must give none
};

class DamagedImageTest : public ::testing::TestWithParam<ImageCase> {
protected:
    test::TScratchDir dir;
    test::TScopedTempDir tmpEnv{dir.path()};
};

TEST_P(DamagedImageTest, AnswersWithinBounds) {
    const ImageCase& c = GetParam();
    test::TCacheLayout layout;
    layout.records = {{u"0123456789abcdef", c.data}};
    const fs::path p = dir / "thumbcache_2560.db";
    test::WriteFile(p, test::BuildCache(layout));

    const auto result = test::RunBounded([&] {
        const auto db = TVLThumbsDB::CreateBuffered(p);
        std::u16string name = u"stale";
        const auto g = GetThumbGraphic(*db, 0, name);
        const QImage shown = DecodeImageData(c.data, ThumbKindOf(c.data), QSize(96, 96));
        auto text = [](QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); };
        return (g ? text(g->Image().size()) : "none") + (g || name.empty() ? "" : " with a name") + " / " +
               (shown.isNull() ? "none" : text(shown.size()));
    });
    ASSERT_TRUE(result.answer) << result.failure;
    if (!c.decodesTo.isValid()) {
        EXPECT_EQ(*result.answer, "none / none");
    } else {
        const QSize shown = c.decodesTo.scaled(96, 96, Qt::KeepAspectRatio).boundedTo(c.decodesTo);
        EXPECT_EQ(*result.answer, std::to_string(c.decodesTo.width()) + "x" + std::to_string(c.decodesTo.height()) +
                                      " / " + std::to_string(shown.width()) + "x" + std::to_string(shown.height()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, DamagedImageTest,
    ::testing::Values(
        ImageCase{"sound png", test::MakePng(120, 60), {120, 60}}, ImageCase{"sound jpeg", jpeg(200, 100), {200, 100}},
        ImageCase{"sound progressive jpeg", jpeg(64, 128, true), {64, 128}},
        ImageCase{"sound bmp", test::MakeBmp(30, 20), {30, 20}},
        ImageCase{"png claiming 100000 x 100000", test::MakeLyingPng(100000, 100000), {}},
        ImageCase{"png claiming 16384 x 16384", test::MakeLyingPng(16384, 16384), {}},
        ImageCase{"png claiming 6000 x 6000", test::MakeLyingPng(6000, 6000), {}},
        ImageCase{"png claiming 2^31-1 x 1", test::MakeLyingPng(0x7FFFFFFF, 1), {}},
        ImageCase{"png with broken data CRC", pngWithBrokenDataCrc(), {}},
        ImageCase{"bmp claiming 100000 x 100000", bmpClaiming(100000, 100000), {}},
        ImageCase{"bmp claiming 100000 x -100000", bmpClaiming(100000, static_cast<std::uint32_t>(-100000)), {}},
        ImageCase{"bmp claiming 2^31-1 x 1", bmpClaiming(0x7FFFFFFF, 1), {}},
        ImageCase{"jpeg claiming 65000 x 65000", jpegClaiming(65000, 65000), {}},
        ImageCase{"jpeg claiming 16000 x 2600", jpegClaiming(16000, 2600), {}},
        ImageCase{"progressive jpeg claiming 16000 x 2600", jpegClaiming(16000, 2600, true), {}},
        ImageCase{"jpeg marker only", Bytes{0xFF, 0xD8}, {}}),
    [](const ::testing::TestParamInfo<ImageCase>& p) {
        std::string n;
        for (const char ch : std::string(p.param.what))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

} // namespace
} // namespace orv
