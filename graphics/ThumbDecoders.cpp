#include "ThumbDecoders.h"

#include "ImageStructure.h"
#include "ThumbGraphics.h"

#include <zlib.h>
#ifdef ORVANTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace orv {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Sizes the PNG decoder (libpng, as Qt configures it) works with.
constexpr std::uint32_t IdatReadSize = 8192;   // IDAT bytes handed to inflate at a time
constexpr std::size_t FinishBufferSize = 1024; // output buffer when reading past the last row

// The IDAT bytes, in the pieces the decoder reads them: a chunk ends, the next one must
// be IDAT, or the image data has ended too early.
class TIdatFeed {
public:
    // firstIdat: the start of the first IDAT chunk.
    TIdatFeed(std::span<const std::uint8_t> data, std::size_t firstIdat, std::uint32_t pieceSize = IdatReadSize)
        : FData(data), FPos(firstIdat), FPieceSize(pieceSize) {
        FLeft = be32(FData.data() + FPos);
        FPos += 8;
    }
    // Refills the stream's input when it is empty; false when the next chunk is not IDAT
    // (or the data ends).
    bool Refill(z_stream& z) {
        if (z.avail_in != 0)
            return true;
        while (FLeft == 0) {
            FPos += 4; // CRC, checked by the structure check
            if (FPos > FData.size() || FData.size() - FPos < 8 || std::memcmp(FData.data() + FPos + 4, "IDAT", 4) != 0)
                return false;
            FLeft = be32(FData.data() + FPos);
            FPos += 8;
        }
        if (FLeft > FData.size() - FPos)
            return false;
        const std::uint32_t n = std::min(FLeft, FPieceSize);
        z.next_in = const_cast<Bytef*>(FData.data() + FPos);
        z.avail_in = n;
        FPos += n;
        FLeft -= n;
        return true;
    }

private:
    std::span<const std::uint8_t> FData;
    std::size_t FPos;
    std::uint32_t FPieceSize;
    std::uint32_t FLeft = 0;
};

class TInflater {
public:
    TInflater() { FOk = inflateInit2(&FZ, 15) == Z_OK; } // the full window, as Qt asks of libpng
    ~TInflater() {
        if (FOk)
            inflateEnd(&FZ);
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    bool Ok() const { return FOk; }
    z_stream& Z() { return FZ; }

private:
    z_stream FZ{};
    bool FOk = false;
};

struct TPngHeader {
    std::uint32_t width = 0, height = 0, depth = 0, colourType = 0;
    bool interlaced = false;
    std::uint32_t bitsPerPixel() const {
        static constexpr std::array<std::uint32_t, 7> channels{1, 0, 3, 1, 2, 0, 4};
        return channels[colourType] * depth;
    }
    std::size_t rowBytes(std::uint32_t pixels) const { return (std::size_t{pixels} * bitsPerPixel() + 7) / 8; }
};

// The rows the decoder reads, in order: each with its filter byte.
template <class Row>
bool forEachRow(const TPngHeader& h, Row row) {
    if (!h.interlaced) {
        for (std::uint32_t y = 0; y < h.height; ++y)
            if (!row(h.rowBytes(h.width) + 1))
                return false;
        return true;
    }
    // Adam7: a pass without columns or rows has no data.
    static constexpr std::uint32_t xStart[7] = {0, 4, 0, 2, 0, 1, 0}, xStep[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr std::uint32_t yStart[7] = {0, 0, 4, 0, 2, 0, 1}, yStep[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
        const std::uint32_t cols = h.width > xStart[p] ? (h.width - xStart[p] + xStep[p] - 1) / xStep[p] : 0;
        const std::uint32_t rows = h.height > yStart[p] ? (h.height - yStart[p] + yStep[p] - 1) / yStep[p] : 0;
        if (cols == 0)
            continue;
        for (std::uint32_t y = 0; y < rows; ++y)
            if (!row(h.rowBytes(cols) + 1))
                return false;
    }
    return true;
}

enum class TVerdict { Sound, Broken, Unsure };

// The usual case in one pass through large buffers: a stream that ends cleanly right
// after the last row, every row naming a known filter, decodes however it is fed; so
// does damage inside the rows fail. Only where the stream ends near the last row's end
// does the decoder's own feeding decide.
TVerdict inOnePass(const TPngHeader& h, std::span<const std::uint8_t> data, std::size_t firstIdat) {
    std::vector<std::uint64_t> rowStarts;
    std::uint64_t total = 0;
    forEachRow(h, [&](std::size_t rowSize) {
        rowStarts.push_back(total);
        total += rowSize;
        return true;
    });
    TInflater inflater;
    if (!inflater.Ok())
        return TVerdict::Unsure;
    z_stream& z = inflater.Z();
    TIdatFeed feed(data, firstIdat, 0x7FFFFFFF);
    // Large pieces keep inflate on its fast path and its window copies rare.
    thread_local std::vector<std::uint8_t> out(256 * 1024);
    std::uint64_t produced = 0;
    std::size_t row = 0;
    for (;;) {
        if (!feed.Refill(z))
            return produced < total ? TVerdict::Broken : TVerdict::Unsure;
        z.next_out = out.data();
        // One byte beyond the image shows data after it.
        const auto given = static_cast<uInt>(std::min<std::uint64_t>(out.size(), total - produced + 1));
        z.avail_out = given;
        const int ret = inflate(&z, Z_NO_FLUSH);
        const std::uint64_t n = given - z.avail_out;
        for (; row < rowStarts.size() && rowStarts[row] < produced + n; ++row)
            if (out[rowStarts[row] - produced] > 4)
                return TVerdict::Broken;
        produced += n;
        if (produced > total)
            return TVerdict::Unsure;
        if (ret == Z_STREAM_END)
            return produced == total ? TVerdict::Sound : TVerdict::Broken;
        if (ret != Z_OK)
            return produced < total ? TVerdict::Broken : TVerdict::Unsure;
    }
}

#ifdef ORVANTA_HAVE_LIBDEFLATE
// Images of more raw bytes than this are inflated piecewise (zlib): memory stays small.
constexpr std::uint64_t WholeBufferLimit = std::uint64_t{64} << 20;

// The usual case faster still: the image data inflated whole, checksum included. A
// stream that ends right after the last row, every row naming a known filter, is sound;
// one that ends early, or names an unknown filter, is broken, as the piecewise pass
// finds too. Anything else (damage, data beyond the image) is left to that pass.
TVerdict wholeBuffer(const TPngHeader& h, std::span<const std::uint8_t> data, std::size_t firstIdat) {
    std::uint64_t total = 0;
    forEachRow(h, [&](std::size_t rowSize) {
        total += rowSize;
        return true;
    });
    if (total > WholeBufferLimit)
        return TVerdict::Unsure;
    struct TFree {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, TFree> inflater(libdeflate_alloc_decompressor());
    thread_local std::vector<std::uint8_t> joined, out;
    if (!inflater)
        return TVerdict::Unsure;
    // The IDAT chunks in a row, one piece of input (one chunk is read in place).
    const std::uint8_t* in = nullptr;
    std::size_t inSize = 0;
    joined.clear();
    for (std::size_t pos = firstIdat; data.size() - pos >= 12 && std::memcmp(data.data() + pos + 4, "IDAT", 4) == 0;) {
        const std::uint32_t len = be32(data.data() + pos);
        if (len > data.size() - pos - 12)
            break;
        if (inSize == 0 && joined.empty()) {
            in = data.data() + pos + 8;
        } else {
            if (joined.empty())
                joined.assign(in, in + inSize);
            joined.insert(joined.end(), data.data() + pos + 8, data.data() + pos + 8 + len);
            in = joined.data();
        }
        inSize += len;
        pos += 12 + std::size_t{len};
    }
    if (!in)
        return TVerdict::Unsure;
    out.resize(static_cast<std::size_t>(total));
    std::size_t usedIn = 0, produced = 0;
    const libdeflate_result ret =
        libdeflate_zlib_decompress_ex(inflater.get(), in, inSize, out.data(), out.size(), &usedIn, &produced);
    if (ret != LIBDEFLATE_SUCCESS)
        return TVerdict::Unsure;
    std::size_t at = 0;
    const bool filtersKnown = forEachRow(h, [&](std::size_t rowSize) {
        if (at >= produced)
            return true;
        const bool known = out[at] <= 4;
        at += rowSize;
        return known;
    });
    return filtersKnown && produced == total ? TVerdict::Sound : TVerdict::Broken;
}
#endif

// Exactly as the decoder feeds its inflater: 8 KiB pieces of IDAT data, one row at a time.
bool asTheDecoderFeeds(const TPngHeader& h, std::span<const std::uint8_t> data, std::size_t firstIdat) {
    TInflater inflater;
    if (!inflater.Ok())
        return false;
    z_stream& z = inflater.Z();
    TIdatFeed feed(data, firstIdat);
    bool ended = false;
    std::vector<std::uint8_t> rowBuffer(h.rowBytes(h.width) + 1);

    // Row by row: the stream may not end before the last row, nor fail inside one, and
    // every row must name one of the five filters.
    const bool rowsSound = forEachRow(h, [&](std::size_t rowSize) {
        z.next_out = rowBuffer.data();
        z.avail_out = static_cast<uInt>(rowSize);
        while (z.avail_out > 0) {
            if (!feed.Refill(z))
                return false;
            const int ret = inflate(&z, Z_NO_FLUSH);
            if (ret == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (ret != Z_OK)
                return false;
        }
        return z.avail_out == 0 && rowBuffer[0] <= 4;
    });
    if (!rowsSound)
        return false;

    // After the last row the decoder reads on to the stream's end. Damage there, or data
    // beyond the image, is only warned about; image data that stops early is not.
    // It stops at once when a first call yields nothing.
    std::array<std::uint8_t, FinishBufferSize> sink{};
    std::size_t extra = 0;
    while (!ended) {
        if (!feed.Refill(z))
            return false;
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        const int ret = inflate(&z, Z_NO_FLUSH);
        extra += sink.size() - z.avail_out;
        if (ret != Z_OK || extra == 0)
            break;
    }
    return true;
}

} // namespace

bool PngImageDataSound(std::span<const std::uint8_t> data) {
    if (data.size() < 33)
        return false;
    TPngHeader h;
    h.width = be32(data.data() + 16);
    h.height = be32(data.data() + 20);
    h.depth = data[24];
    h.colourType = data[25];
    h.interlaced = data[28] == 1;
    if (h.colourType > 6 || h.bitsPerPixel() == 0)
        return false;

    // The image data starts at the first IDAT chunk (the structure check found one).
    std::size_t firstIdat = 8;
    for (;;) {
        if (data.size() - firstIdat < 12)
            return false;
        if (std::memcmp(data.data() + firstIdat + 4, "IDAT", 4) == 0)
            break;
        firstIdat += 12 + std::size_t{be32(data.data() + firstIdat)};
        if (firstIdat > data.size())
            return false;
    }

#ifdef ORVANTA_HAVE_LIBDEFLATE
    switch (wholeBuffer(h, data, firstIdat)) {
    case TVerdict::Sound: return true;
    case TVerdict::Broken: return false;
    case TVerdict::Unsure: break;
    }
#endif
    switch (inOnePass(h, data, firstIdat)) {
    case TVerdict::Sound: return true;
    case TVerdict::Broken: return false;
    case TVerdict::Unsure: break;
    }
    return asTheDecoderFeeds(h, data, firstIdat);
}

bool TQtThumbDecoder::Decodes(std::span<const std::uint8_t> data) const {
    if (!ThumbDataWellFormed(data))
        return false;
    switch (ThumbKindOf(data)) {
    case TThumbKind::Png: return PngImageDataSound(data);
    case TThumbKind::Jpeg: return !DecodeImageDataReduced(data, TThumbKind::Jpeg, 8).isNull();
    case TThumbKind::Bitmap: break;
    }
    return !DecodeImageData(data, TThumbKind::Bitmap).isNull();
}

const TThumbDecoder& QtThumbDecoder() {
    static const TQtThumbDecoder decoder;
    return decoder;
}

} // namespace orv
