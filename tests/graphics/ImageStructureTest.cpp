// The decodability answer that exporting asks for each entry (the structure check, then
// the cheap exact checks), held against the decoders themselves on damaged variants of
// real pictures: cut to every length, single bytes flipped, and PNG image data damaged
// behind a repaired checksum.
#include "CacheWriter.h"
#include "Pictures.h"
#include "ThumbDecoders.h"
#include "ThumbGraphics.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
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

void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(Bytes& out, const char* type, const Bytes& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(body.size() + 4))));
}

// A PNG of the given header whose image data is zlib stream z, split into IDAT chunks
// of at most idatSize bytes.
Bytes pngWithStream(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colourType, bool interlaced,
                    const Bytes& z, std::size_t idatSize = 1u << 30, const Bytes& palette = {}) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, static_cast<std::uint8_t>(interlaced)});
    chunk(out, "IHDR", ihdr);
    if (!palette.empty())
        chunk(out, "PLTE", palette);
    for (std::size_t at = 0; at < z.size() || at == 0; at += idatSize)
        chunk(out, "IDAT",
              Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                    z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + idatSize))));
    chunk(out, "IEND", {});
    return out;
}

Bytes deflate(const Bytes& raw, int level = 6) {
    Bytes z(compressBound(static_cast<uLong>(raw.size())));
    uLongf n = static_cast<uLongf>(z.size());
    compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level);
    z.resize(n);
    return z;
}

// Filtered rows for the header (Adam7 passes when interlaced): filter bytes cycle
// through the five filters, pixel bytes are pseudo-random so they barely compress.
Bytes rawRows(std::uint32_t w, std::uint32_t h, std::uint32_t bitsPerPixel, bool interlaced, unsigned seed) {
    Bytes raw;
    std::uint32_t state = seed * 2654435761u + 1;
    auto rows = [&](std::uint32_t cols, std::uint32_t n) {
        for (std::uint32_t y = 0; y < n && cols > 0; ++y) {
            raw.push_back(static_cast<std::uint8_t>((y + seed) % 5));
            for (std::size_t i = 0; i < (std::size_t{cols} * bitsPerPixel + 7) / 8; ++i) {
                state = state * 1103515245u + 12345u;
                raw.push_back(static_cast<std::uint8_t>(state >> 16));
            }
        }
    };
    if (!interlaced) {
        rows(w, h);
        return raw;
    }
    const std::uint32_t xs[7] = {0, 4, 0, 2, 0, 1, 0}, xi[7] = {8, 8, 4, 4, 2, 2, 1};
    const std::uint32_t ys[7] = {0, 0, 4, 0, 2, 0, 1}, yi[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p)
        rows(w > xs[p] ? (w - xs[p] + xi[p] - 1) / xi[p] : 0, h > ys[p] ? (h - ys[p] + yi[p] - 1) / yi[p] : 0);
    return raw;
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
        {"interlaced rgba png", pngWithStream(13, 11, 8, 6, true, deflate(rawRows(13, 11, 32, true, 1)))},
        {"interlaced 1-bit grey png, 3 x 2", pngWithStream(3, 2, 1, 0, true, deflate(rawRows(3, 2, 1, true, 2)))},
        {"16-bit rgb png in 40-byte IDATs",
         pngWithStream(9, 7, 16, 2, false, deflate(rawRows(9, 7, 48, false, 3)), 40)},
        {"4-bit palette png in 1-byte IDATs",
         pngWithStream(5, 4, 4, 3, false, deflate(rawRows(5, 4, 4, false, 4)), 1, Bytes(48, 0x40))},
    };
}

bool loads(const Bytes& data) { return !DecodeImageData(data, ThumbKindOf(data)).isNull(); }
bool decodes(const Bytes& data) { return QtThumbDecoder().Decodes(data); }

TEST(ImageStructure, AcceptsWhatLoadsAndRefusesBrokenHeadersAndCutData) {
    for (const auto& p : pictures()) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(loads(p.data));
        EXPECT_TRUE(ThumbDataWellFormed(p.data));
        EXPECT_TRUE(decodes(p.data));

        // Every length the data can be cut to: the structure check answers as loading
        // does (or more leniently, where a progressive scan is cut), the decodability
        // answer exactly as loading does.
        for (std::size_t n = 0; n < p.data.size(); ++n) {
            const Bytes cut(p.data.begin(), p.data.begin() + static_cast<std::ptrdiff_t>(n));
            const bool loaded = loads(cut);
            if (p.exactOnCuts)
                EXPECT_EQ(ThumbDataWellFormed(cut), loaded) << "cut to " << n << " bytes";
            else
                EXPECT_TRUE(ThumbDataWellFormed(cut) || !loaded) << "cut to " << n << " bytes";
            EXPECT_EQ(decodes(cut), loaded) << "cut to " << n << " bytes";
        }
    }
}

TEST(ImageStructure, NeverRefusesDamagedDataThatStillLoads) {
    // Saving all entries must not lose one that the views can show: the structure check
    // may be more lenient than decoding, never stricter; the decodability answer is
    // exactly the decoder's.
    int refusedLikeTheDecoder = 0;
    for (const auto& p : pictures()) {
        SCOPED_TRACE(p.what);
        for (std::size_t at = 0; at < p.data.size(); at += at < 400 ? 1 : 37) {
            for (const int x : {0xFF, 0x01, 0x80}) {
                Bytes d = p.data;
                d[at] = static_cast<std::uint8_t>(d[at] ^ x);
                const bool decoded = loads(d), wellFormed = ThumbDataWellFormed(d);
                EXPECT_TRUE(wellFormed || !decoded) << "byte " << at << " ^ " << x;
                EXPECT_EQ(decodes(d), decoded) << "byte " << at << " ^ " << x;
                refusedLikeTheDecoder += !decoded && !wellFormed;
            }
        }
    }
    EXPECT_GT(refusedLikeTheDecoder, 500) << "the check still refuses broken headers";
}

// Flips inside a PNG's critical chunks with the chunk's CRC repaired, so that the damage
// reaches the header fields and the compressed image data behind the structure check.
TEST(ImageStructure, PngDamageBehindARepairedChecksumIsAnsweredAsTheDecoderDoes) {
    int acceptedByStructureButNotLoaded = 0;
    for (const auto& p : pictures()) {
        if (ThumbKindOf(p.data) != TThumbKind::Png)
            continue;
        SCOPED_TRACE(p.what);
        std::size_t pos = 8;
        while (pos + 12 <= p.data.size()) {
            const std::uint32_t len = static_cast<std::uint32_t>(p.data[pos] << 24 | p.data[pos + 1] << 16 |
                                                                 p.data[pos + 2] << 8 | p.data[pos + 3]);
            const std::size_t body = pos + 8;
            for (std::size_t at = body; at < body + len; at += at < body + 300 ? 1 : 7) {
                for (const int x : {0xFF, 0x01, 0x10}) {
                    Bytes d = p.data;
                    d[at] = static_cast<std::uint8_t>(d[at] ^ x);
                    const uLong crc = crc32(0, d.data() + pos + 4, len + 4);
                    for (int i = 0; i < 4; ++i)
                        d[body + len + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
                    const bool decoded = loads(d);
                    EXPECT_EQ(decodes(d), decoded) << "byte " << at << " ^ " << x;
                    acceptedByStructureButNotLoaded += ThumbDataWellFormed(d) && !decoded;
                }
            }
            pos = body + len + 4;
        }
    }
    EXPECT_GT(acceptedByStructureButNotLoaded, 100) << "the damage reached past the structure check";
}

TEST(ImageStructure, PngImageDataFaultsAreAnsweredAsTheDecoderDoes) {
    const Bytes raw = rawRows(6, 5, 24, false, 7);
    Bytes badFilter = raw;
    badFilter[3 * (6 * 3 + 1)] = 5; // the fourth row names no filter
    Bytes lastBadFilter = raw;
    lastBadFilter[4 * (6 * 3 + 1)] = 0xFF;
    const Bytes whole = deflate(raw);
    auto without = [](Bytes z, std::size_t n) {
        z.resize(z.size() - n);
        return z;
    };
    auto withExtra = [&](const Bytes& z) {
        Bytes more = z;
        more.insert(more.end(), {0x01, 0x02, 0x03});
        return more;
    };
    Bytes badAdler = whole;
    badAdler.back() ^= 0x01;
    Bytes dictionary = whole;
    dictionary[1] = 0xBC; // FDICT set, header check kept: 0x78BC % 31 == 0
    const Bytes longer = deflate(rawRows(6, 6, 24, false, 7));
    const Bytes shorter = deflate(rawRows(6, 4, 24, false, 7));
    const std::vector<std::pair<const char*, Bytes>> streams = {
        {"sound", whole},
        {"a filter byte of 5", deflate(badFilter)},
        {"a filter byte of 255 in the last row", deflate(lastBadFilter)},
        {"checksum missing", without(whole, 4)},
        {"checksum half there", without(whole, 2)},
        {"wrong checksum", badAdler},
        {"bytes after the stream", withExtra(whole)},
        {"a preset dictionary", dictionary},
        {"one row too many", longer},
        {"one row too few", shorter},
        {"stored blocks", deflate(raw, 0)},
        {"stored blocks cut in the last row", without(deflate(raw, 0), 12)},
        {"empty", {}},
    };
    for (const auto& [what, z] : streams) {
        for (const std::size_t idat : {std::size_t{1} << 30, std::size_t{7}}) {
            const Bytes png = pngWithStream(6, 5, 8, 2, false, z, idat);
            EXPECT_EQ(decodes(png), loads(png)) << what << ", IDATs of " << idat;
        }
    }
    // An ancillary chunk between two IDATs ends the image data: the stream is cut there
    // (the whole-buffer pass joins only IDATs in a row).
    for (const std::size_t split : {std::size_t{2}, whole.size() / 2, whole.size() - 4, whole.size()}) {
        Bytes png = pngWithStream(6, 5, 8, 2, false, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(split)));
        png.resize(png.size() - 12); // IEND
        chunk(png, "tEXt", {'a', 0, 'b'});
        if (split < whole.size())
            chunk(png, "IDAT", Bytes(whole.begin() + std::ptrdiff_t(split), whole.end()));
        chunk(png, "IEND", {});
        EXPECT_EQ(decodes(png), loads(png)) << "tEXt after " << split << " of " << whole.size() << " stream bytes";
    }
    EXPECT_TRUE(loads(pngWithStream(6, 5, 8, 2, false, withExtra(whole)))) << "extra data is only warned about";
    EXPECT_FALSE(loads(pngWithStream(6, 5, 8, 2, false, deflate(badFilter))));
}

// Large pictures: the image data spans many of the decoder's 8 KiB input pieces.
TEST(ImageStructure, LargePngAndJpegAreAnsweredAsTheDecoderDoes) {
    const Bytes png = pngWithStream(120, 90, 8, 6, false, deflate(rawRows(120, 90, 32, false, 9), 1));
    const Bytes jpeg = encode(test::DrawPicture(600, 400, 5), "jpeg");
    for (const Bytes* p : {&png, &jpeg}) {
        ASSERT_TRUE(decodes(*p));
        for (std::size_t at = 40; at < p->size(); at += 997) {
            Bytes d = *p;
            d[at] ^= 0x5A;
            if (p == &png) { // repair the one IDAT's CRC
                const std::size_t idatLen = p->size() - 33 - 12 - 12;
                const uLong crc = crc32(0, d.data() + 37, static_cast<uInt>(idatLen + 4));
                for (int i = 0; i < 4; ++i)
                    d[41 + idatLen + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            }
            EXPECT_EQ(decodes(d), loads(d)) << "byte " << at;
            const Bytes cut(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_EQ(decodes(cut), loads(cut)) << "cut at " << at;
        }
    }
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
        {0xff, 0xd8, 0x00, 0xff, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x0d, 0x09, 0x0a, 0x7d, 0x0b, 0xff,
         0xd9, 0x0d, 0x0b, 0x11, 0x0b, 0x0e, 0x0e, 0x0d, 0x0f, 0x86, 0x20, 0x15, 0x13, 0x25, 0x12, 0x12,
         0x13, 0x27, 0x1c, 0x1e, 0x17, 0x20, 0x2e, 0x29, 0x33, 0x35, 0x2e, 0x29, 0x2d, 0x20, 0x00, 0x00,
         0x36, 0x46, 0x37, 0x2c, 0x2d, 0x40, 0x89, 0x50, 0x00, 0x00, 0x4e, 0x52, 0x5d, 0x52, 0x0f, 0x32,
         0x3e, 0x5a, 0x61, 0x5a, 0x50, 0x60, 0x4a, 0x51, 0x52, 0x4f, 0xff, 0xc9, 0x00, 0x0b, 0x08, 0x00,
         0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01},
    };
    // An application segment claiming a length of 1, which the JPEG decoder passes over.
    Bytes shortSegment = encode(test::DrawPicture(8, 8, 2), "jpeg");
    shortSegment.insert(shortSegment.begin() + 2, {0xFF, 0xEB, 0x00, 0x01});
    cases.push_back(shortSegment);
    for (const Bytes& data : cases) {
        ASSERT_TRUE(loads(data)) << data.size() << " bytes";
        EXPECT_TRUE(ThumbDataWellFormed(data)) << data.size() << " bytes";
        EXPECT_TRUE(decodes(data)) << data.size() << " bytes";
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
        EXPECT_FALSE(decodes(data)) << what;
        EXPECT_FALSE(loads(data)) << what;
    }
}

} // namespace
} // namespace orv
