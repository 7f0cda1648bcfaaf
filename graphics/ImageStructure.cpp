#include "ImageStructure.h"

#include "VLThumbsDB.h"

#ifdef ORVANTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

namespace orv {

namespace {

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[1]} << 8 | p[0]; }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// JPEG markers (ITU T.81, table B.1).
constexpr std::uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DQT = 0xDB, DHT = 0xC4;

bool isSupportedFrame(std::uint8_t m) {
    // Sequential and progressive, Huffman or arithmetic; lossless and hierarchical
    // processes are not decoded.
    return m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA;
}
bool isOtherFrame(std::uint8_t m) { return (m >= 0xC3 && m <= 0xCF) && m != DHT && m != 0xC8 && m != 0xCC; }

struct TJpegFrame {
    bool seen = false;
    bool sequential = false;
    bool arithmetic = false;
    int components = 0;
    std::array<std::uint8_t, 10> id{};
    std::array<std::uint8_t, 10> quant{};
};

bool readFrame(const std::uint8_t* s, std::uint32_t len, std::size_t dataSize, TJpegFrame& f) {
    if (f.seen || len < 6)
        return false;
    const std::uint32_t precision = s[0], height = be16(s + 1), width = be16(s + 3), n = s[5];
    if (precision != 8 || height == 0 || width == 0 || n < 1 || n > f.id.size() || len != 6 + 3 * n)
        return false;
    if (!PlausibleImageSize(width, height, dataSize))
        return false;
    for (std::uint32_t c = 0; c < n; ++c) {
        const std::uint8_t* p = s + 6 + 3 * c;
        const int h = p[1] >> 4, v = p[1] & 0x0F;
        if (h < 1 || h > 4 || v < 1 || v > 4)
            return false;
        f.id[c] = p[0];
        f.quant[c] = p[2]; // checked when a scan uses the component
    }
    f.seen = true;
    f.components = static_cast<int>(n);
    return true;
}

// Any nonzero precision nibble means 16-bit entries; a last table cut short by the
// segment's end is taken as far as it goes, as the decoder does.
bool readQuantTables(const std::uint8_t* s, std::uint32_t len, unsigned& defined) {
    std::uint32_t at = 0;
    while (at < len) {
        const bool wide = (s[at] >> 4) != 0;
        const std::uint32_t slot = s[at] & 0x0F;
        if (slot > 3)
            return false;
        ++at;
        const std::uint32_t left = len - at;
        at += wide ? 2 * std::min<std::uint32_t>(64, left / 2) : std::min<std::uint32_t>(64, left);
        defined |= 1u << slot;
    }
    return true;
}

bool readHuffmanTables(const std::uint8_t* s, std::uint32_t len) {
    std::uint32_t at = 0;
    while (at < len) {
        if (len - at < 17 || (s[at] >> 4) > 1 || (s[at] & 0x0F) > 3)
            return false;
        std::uint32_t symbols = 0;
        for (int i = 1; i <= 16; ++i)
            symbols += s[at + i];
        if (symbols > 256 || symbols > len - at - 17)
            return false;
        at += 17 + symbols;
    }
    return true;
}

// Reads the component selectors of the first `have` bytes; the spectral and
// approximation bytes after them are left to the decoder.
bool readScanHeader(const std::uint8_t* s, std::uint32_t len, const TJpegFrame& f, unsigned quantDefined,
                    std::uint32_t have) {
    if (!f.seen || len < 1 || have < 1)
        return false;
    const std::uint32_t n = s[0];
    if (n < 1 || n > 4 || len != 4 + 2 * n)
        return false;
    // Only the first four frame components can be named by a scan.
    const int named = std::min(f.components, 4);
    for (std::uint32_t c = 0; c < n && 1 + 2 * c < have; ++c) {
        int k = 0;
        while (k < named && f.id[k] != s[1 + 2 * c])
            ++k;
        if (k == named || f.quant[k] > 3 || !(quantDefined & (1u << f.quant[k])))
            return false;
    }
    return true;
}

// CRC-32 of a PNG chunk's type and data (at most 2^31 + 3 bytes, within zlib's uInt).
bool chunkCrcMatches(const std::uint8_t* chunk, std::uint32_t dataLen) {
#ifdef ORVANTA_HAVE_LIBDEFLATE
    const std::uint32_t crc = libdeflate_crc32(0, chunk + 4, std::size_t{dataLen} + 4);
#else
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), chunk + 4, static_cast<uInt>(dataLen) + 4));
#endif
    return crc == be32(chunk + 8 + dataLen);
}

bool validPngDepth(std::uint32_t colourType, std::uint32_t depth) {
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

} // namespace

bool PlausibleImageSize(std::int64_t width, std::int64_t height, std::size_t dataSize) {
    if (width <= 0 || height <= 0 || width > MaxImageSide || height > MaxImageSide)
        return false;
    const std::int64_t pixels = width * height;
    return pixels <= MaxImagePixels && pixels <= static_cast<std::int64_t>(dataSize) * MaxPixelsPerDataByte;
}

bool JpegWellFormed(std::span<const std::uint8_t> data) {
    const std::uint8_t* d = data.data();
    const std::size_t size = data.size();
    if (size < 4 || d[0] != 0xFF || d[1] != SOI)
        return false;
    TJpegFrame frame;
    unsigned quantDefined = 0;
    std::size_t pos = 2;
    for (;;) {
        // Bytes between segments are skipped, as the decoder does (with a warning).
        while (pos < size && d[pos] != 0xFF)
            ++pos;
        while (pos < size && d[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return false;
        const std::uint8_t m = d[pos++];
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7))
            continue; // stuffed byte, TEM or RSTn: no length
        if (m == SOI || m == EOI)
            return false; // a second SOI, or no image before EOI
        if (size - pos < 2)
            return false;
        const std::uint32_t len = be16(d + pos);
        const std::uint8_t* s = d + pos + 2;
        if (m == SOS && len > size - pos && frame.sequential && size - pos > 2) {
            // A sequential scan header cut short: the decoder reads filler for the rest.
            // Huffman decoding needs each component's table byte; arithmetic decoding
            // takes the filler as a table number, so only what is there is checked.
            const std::uint32_t have = static_cast<std::uint32_t>(size - pos - 2);
            if (!frame.arithmetic && have < 1 + 2 * std::uint32_t{s[0]})
                return false;
            return readScanHeader(s, len - 2, frame, quantDefined, have);
        }
        if (len < 2) {
            // A skipped segment too short to hold its own length is passed over.
            if (isSupportedFrame(m) || isOtherFrame(m) || m == DQT || m == DHT || m == SOS)
                return false;
            pos += 2;
            continue;
        }
        if (len > size - pos)
            return false;
        const std::uint32_t body = len - 2;
        if (isSupportedFrame(m)) {
            frame.sequential = m != 0xC2 && m != 0xCA;
            frame.arithmetic = m == 0xC9 || m == 0xCA;
            if (!readFrame(s, body, size, frame))
                return false;
        } else if (isOtherFrame(m)) {
            return false;
        } else if (m == DQT) {
            if (!readQuantTables(s, body, quantDefined))
                return false;
        } else if (m == DHT) {
            if (!readHuffmanTables(s, body))
                return false;
        } else if (m == SOS) {
            return readScanHeader(s, body, frame, quantDefined, body);
        }
        pos += len;
    }
}

bool PngWellFormed(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const std::uint8_t* d = data.data();
    const std::size_t size = data.size();
    if (size < 8 || std::memcmp(d, signature, 8) != 0)
        return false;
    std::size_t pos = 8;
    bool first = true, palette = false, idat = false;
    std::uint32_t colourType = 0;
    for (;;) {
        const std::uint8_t* c = d + pos;
        // The decoder has the image once IEND's length and type are read; IEND's CRC
        // may be cut off.
        if (size - pos >= 8 && size - pos < 12 && idat && be32(c) == 0 && std::memcmp(c + 4, "IEND", 4) == 0)
            return true;
        if (size - pos < 12)
            return false;
        const std::uint32_t len = be32(c);
        if (len > 0x7FFFFFFFu || len > size - pos - 12)
            return false;
        for (int i = 4; i < 8; ++i) {
            const std::uint8_t ch = static_cast<std::uint8_t>(c[i] | 0x20);
            if (ch < 'a' || ch > 'z')
                return false;
        }
        const bool critical = !(c[4] & 0x20);
        if (critical && !chunkCrcMatches(c, len))
            return false;
        const std::uint8_t* s = c + 8;
        const bool isIhdr = std::memcmp(c + 4, "IHDR", 4) == 0;
        if (first != isIhdr)
            return false;
        if (isIhdr) {
            if (len != 13)
                return false;
            const std::uint32_t width = be32(s), height = be32(s + 4), depth = s[8];
            colourType = s[9];
            if (!PlausibleImageSize(width, height, size) || !validPngDepth(colourType, depth) || s[10] != 0 ||
                s[11] != 0 || s[12] > 1)
                return false;
            first = false;
        } else if (std::memcmp(c + 4, "PLTE", 4) == 0) {
            // Only a palette image needs a sound palette; elsewhere it is ignored.
            if (colourType == 3 && (len == 0 || len % 3 != 0 || len > 768))
                return false;
            palette = true;
        } else if (std::memcmp(c + 4, "IDAT", 4) == 0) {
            if (colourType == 3 && !palette)
                return false;
            idat = true;
        } else if (std::memcmp(c + 4, "IEND", 4) == 0) {
            return idat;
        } else if (critical) {
            return false; // an unknown critical chunk cannot be skipped
        }
        pos += 12 + std::size_t{len};
    }
}

bool BmpWellFormed(std::span<const std::uint8_t> data) {
    const std::uint8_t* d = data.data();
    const std::size_t size = data.size();
    if (size < 18 || d[0] != 'B' || d[1] != 'M')
        return false;
    const std::uint32_t infoSize = le32(d + 14);
    // Windows (40, 108, 124) and OS/2 2 (64) info headers; a header of any other size is
    // read as the old 12-byte one.
    const bool windows = infoSize == 40 || infoSize == 64 || infoSize == 108 || infoSize == 124;
    const std::size_t headerEnd = windows ? 54 : 26;
    // At least one byte must follow the fields read.
    if (size <= headerEnd)
        return false;
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, bits = 0, compression = 0, coloursUsed = 0;
    if (windows) {
        width = static_cast<std::int32_t>(le32(d + 18));
        height = static_cast<std::int32_t>(le32(d + 22));
        planes = le16(d + 26);
        bits = le16(d + 28);
        compression = le32(d + 30);
        coloursUsed = le32(d + 46);
    } else {
        width = static_cast<std::int16_t>(le16(d + 18));
        height = static_cast<std::int16_t>(le16(d + 20));
        planes = le16(d + 22);
        bits = le16(d + 24);
    }
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    // Plain rows, run lengths at 8 or 4 bits, or bit masks at 16 or 32 bits.
    if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
        (compression == 3 && bits != 16 && bits != 32))
        return false;
    if (!PlausibleImageSize(width, height < 0 ? -height : height, size))
        return false;
    // The larger Windows headers and the bit masks behind the 40-byte one must be whole.
    if (windows && infoSize >= 108 && size < 14 + std::size_t{infoSize})
        return false;
    if (infoSize == 40 && compression == 3 && size < headerEnd + 12)
        return false;
    if (bits > 8)
        return true; // pixel rows cut short are kept
    // The colour table, with at least one byte after it. The decoder looks for it
    // behind the header's stated size where that lies inside the data, else straight
    // behind the fields it read.
    const std::uint32_t colours = coloursUsed ? coloursUsed : 1u << bits;
    if (colours > 256)
        return false;
    // The stated size is signed to the decoder: a "negative" one points into the header.
    const std::int64_t stated = 14 + std::int64_t{static_cast<std::int32_t>(infoSize)};
    const std::size_t tableStart =
        stated >= 0 && static_cast<std::uint64_t>(stated) <= size ? static_cast<std::size_t>(stated) : headerEnd;
    return tableStart + std::size_t{colours} * (infoSize == 12 ? 3 : 4) < size;
}

bool ThumbDataWellFormed(std::span<const std::uint8_t> data) {
    switch (ThumbKindOf(data)) {
    case TThumbKind::Png: return PngWellFormed(data);
    case TThumbKind::Jpeg: return JpegWellFormed(data);
    case TThumbKind::Bitmap: return BmpWellFormed(data);
    }
    return false;
}

} // namespace orv
