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

TEST(ImageStructure, AcceptsOddHeadersThatStillLoad) {
    // Found by fuzzing. Bitmaps whose info header claims a size the decoder does not
    // know: it reads them as the old 12-byte header.
    std::vector<Bytes> cases = {
        {0x42, 0x4d, 0x5a, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01, 0x18, 0x00, 0x00, 0x00,
         0x00, 0x00, 0x00, 0x00, 0x03, 0x37, 0x10, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00},
        {0x42, 0x4d, 0x7a, 0xef, 0xa6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x01, 0x00, 0x18, 0x00, 0x00},
        // 8 MiB header, 1 bit per pixel: the colour table is read behind the old header.
        {0x42, 0x4d, 0x5a, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x34, 0x18, 0x00, 0x00, 0x00, 0x00,
         0x00, 0x80, 0x00, 0x03, 0x37, 0x10, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00,
         0x43, 0x01, 0x0e, 0x0e, 0x0e, 0x13, 0x11, 0x13, 0x26, 0xff, 0xc0, 0x4d, 0x5a, 0x00, 0x03},
        // Header size 0xFFFFFFFF: the colour table is read from inside the file header.
        {0x42, 0x4d, 0x5a, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x3f, 0x00, 0x00, 0xfc,
         0xff, 0xff, 0xff, 0xff, 0x02, 0x10, 0x37, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00},
        // Arithmetic-coded JPEG whose scan header is cut after the component selector.
        {0xff, 0xd8, 0x00, 0xff, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x0d, 0x09, 0x0a, 0x7d,
         0x0b, 0xff, 0xd9, 0x0d, 0x0b, 0x11, 0x0b, 0x0e, 0x0e, 0x0d, 0x0f, 0x86, 0x20, 0x15,
         0x13, 0x25, 0x12, 0x12, 0x13, 0x27, 0x1c, 0x1e, 0x17, 0x20, 0x2e, 0x29, 0x33, 0x35,
         0x2e, 0x29, 0x2d, 0x20, 0x00, 0x00, 0x36, 0x46, 0x37, 0x2c, 0x2d, 0x40, 0x89, 0x50,
         0x00, 0x00, 0x4e, 0x52, 0x5d, 0x52, 0x0f, 0x32, 0x3e, 0x5a, 0x61, 0x5a, 0x50, 0x60,
         0x4a, 0x51, 0x52, 0x4f, 0xff, 0xc9, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01,
         0x01, 0x11, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01},
    };
    // An application segment claiming a length of 1, which the JPEG decoder passes over.
    Bytes shortSegment = encode(test::DrawPicture(8, 8, 2), "jpeg");
    shortSegment.insert(shortSegment.begin() + 2, {0xFF, 0xEB, 0x00, 0x01});
    cases.push_back(shortSegment);
    for (const Bytes& data : cases) {
        ASSERT_TRUE(loads(data)) << data.size() << " bytes";
        EXPECT_TRUE(ThumbDataWellFormed(data)) << data.size() << " bytes";
    }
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
