// The structure check that save-all runs in place of a full decode, held against the
// decoders themselves on damaged variants of real pictures.
#include "CacheWriter.h"
#include "Pictures.h"
#include "ThumbGraphics.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

using test::Bytes;

Bytes encode(const QImage& img, const char* format, bool progressive = false) {
    QByteArray ba;
    QBuffer buf(&ba);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    w.setProgressiveScanWrite(progressive);
    w.write(img);
    return Bytes(ba.begin(), ba.end());
}

struct TPicture {
    std::string what;
    Bytes data;
    bool exactOnCuts = true; // a progressive decoder also refuses some cut scans
};

std::vector<TPicture> pictures() {
    const QImage colour = test::DrawPicture(40, 30, 3);
    return {
        {"baseline jpeg", encode(colour, "jpeg")},
        {"progressive jpeg", encode(colour, "jpeg", true), false},
        {"grey jpeg", encode(colour.convertToFormat(QImage::Format_Grayscale8), "jpeg")},
        {"rgb png", encode(colour.convertToFormat(QImage::Format_RGB888), "png")},
        {"rgba png", encode(colour.convertToFormat(QImage::Format_ARGB32), "png")},
        {"palette png", encode(colour.convertToFormat(QImage::Format_Indexed8), "png")},
        {"grey png", encode(colour.convertToFormat(QImage::Format_Grayscale8), "png")},
        {"bmp", test::EncodePicture(colour, test::TPictureFormat::Bmp)},
        {"argb bmp", encode(colour.convertToFormat(QImage::Format_ARGB32), "bmp")},
        {"palette bmp", encode(colour.convertToFormat(QImage::Format_Indexed8), "bmp")},
        {"mono bmp", encode(colour.convertToFormat(QImage::Format_Mono), "bmp")},
    };
}

bool loads(const Bytes& data) { return !DecodeImageData(data, ThumbKindOf(data)).isNull(); }

TEST(ImageStructure, AcceptsWhatLoadsAndRefusesBrokenHeadersAndCutData) {
    for (const auto& p : pictures()) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(loads(p.data));
        EXPECT_TRUE(ThumbDataWellFormed(p.data));

        // Every length the data can be cut to: the check answers as loading does.
        for (std::size_t n = 0; n < p.data.size(); ++n) {
            const Bytes cut(p.data.begin(), p.data.begin() + static_cast<std::ptrdiff_t>(n));
            if (p.exactOnCuts)
                EXPECT_EQ(ThumbDataWellFormed(cut), loads(cut)) << "cut to " << n << " bytes";
            else
                EXPECT_TRUE(ThumbDataWellFormed(cut) || !loads(cut)) << "cut to " << n << " bytes";
        }
    }
}

TEST(ImageStructure, NeverRefusesDamagedDataThatStillLoads) {
    // Saving all entries must not lose one that the views can show; the check may be
    // more lenient than decoding, never stricter.
    int refusedLikeTheDecoder = 0;
    for (const auto& p : pictures()) {
        SCOPED_TRACE(p.what);
        for (std::size_t at = 0; at < p.data.size(); at += at < 400 ? 1 : 37) {
            for (const int x : {0xFF, 0x01, 0x80}) {
                Bytes d = p.data;
                d[at] = static_cast<std::uint8_t>(d[at] ^ x);
                const bool decoded = loads(d), wellFormed = ThumbDataWellFormed(d);
                EXPECT_TRUE(wellFormed || !decoded) << "byte " << at << " ^ " << x;
                refusedLikeTheDecoder += !decoded && !wellFormed;
            }
        }
    }
    EXPECT_GT(refusedLikeTheDecoder, 500) << "the check still refuses broken headers";
}

TEST(ImageStructure, RefusesHeadersTheDecoderCannotUse) {
    Bytes sof3 = encode(test::DrawPicture(8, 8, 1), "jpeg");
    for (std::size_t i = 2; i + 1 < sof3.size(); ++i)
        if (sof3[i] == 0xFF && sof3[i + 1] == 0xC0) {
            sof3[i + 1] = 0xC3; // lossless process
            break;
        }
    Bytes noIend = test::MakePng(4, 4);
    noIend.resize(noIend.size() - 12);
    Bytes unknownCritical = test::MakePng(4, 4);
    // Rename IEND to an unknown critical chunk with a matching CRC: still refused.
    const Bytes tail = {0, 0, 0, 0, 'Q', 'U', 'X', 'Z', 0xC1, 0x5E, 0x34, 0x36};
    unknownCritical.insert(unknownCritical.end() - 12, tail.begin(), tail.end());
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"lossless jpeg", sof3},
        {"png claiming 100000 x 100000", test::MakeLyingPng(100000, 100000)},
        {"png without IEND", noIend},
        {"png with an unknown critical chunk", unknownCritical},
        {"jpeg marker then EOI", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const auto& [what, data] : cases) {
        EXPECT_FALSE(ThumbDataWellFormed(data)) << what;
        EXPECT_FALSE(loads(data)) << what;
    }
}

} // namespace
} // namespace orv
