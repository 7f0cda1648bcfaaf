/*
 * Builds thumbnail caches and small images byte by byte for tests, and moves such bytes to and
 * from disk. BuildCache writes the header, lets AppendRecord add each record and ends with the
 * trailer; length fields can be overridden, so a record may claim sizes that differ from its
 * content. The PNG makers share one encoder, which stores scanlines uncompressed and computes the
 * checksums. TScratchDir supplies a temporary directory and removes it in its destructor.
 */
#include "CacheWriter.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace orv::test {

namespace {

void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put32be(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// CRC-32 as PNG uses it, one table lookup per byte. The table is built once, on the first call;
// "123456789" gives 0xCBF43926.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Reducing after each byte keeps both sums below 65521, so nothing overflows. Sixteen zero bytes
// leave a = 1 and b = 16, giving 0x00100001.
std::uint32_t adler32(const Bytes& d) {
    std::uint32_t a = 1, b = 0;
    for (const auto x : d) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The CRC covers type and payload but not the length, which is why both are gathered in body
// first. type needs four characters.
void pngChunk(Bytes& out, const char* type, const Bytes& payload) {
    put32be(out, static_cast<std::uint32_t>(payload.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), payload.begin(), payload.end());
    out.insert(out.end(), body.begin(), body.end());
    put32be(out, crc32(body.data(), body.size()));
}

// raw must already hold a filter byte ahead of each row. Its length is not compared with w and h,
// and MakeLyingPng relies on that.
Bytes pngFromRaw(std::uint32_t w, std::uint32_t h, const Bytes& raw) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32be(ihdr, w);
    put32be(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    pngChunk(out, "IHDR", ihdr);
    Bytes z{0x78, 0x01};
    std::size_t pos = 0;
    // A stored deflate block holds at most 65535 bytes, so 70000 bytes become one of 65535 with
    // flag 0 and a last one of 4465 with flag 1. The do-while gives empty input its one final
    // block.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        put16(z, static_cast<std::uint16_t>(n));
        put16(z, static_cast<std::uint16_t>(~n));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    put32be(z, adler32(raw));
    pngChunk(out, "IDAT", z);
    pngChunk(out, "IEND", {});
    return out;
}

} // namespace

std::uint32_t RecordHeaderSize(std::uint32_t version) { return version == 21 ? 48 : 56; }

// Writes 24 bytes in every case, so the first record starts at offset 24. A short signature is
// filled with zeros, a long one cut.
Bytes BuildHeader(const TCacheLayout& layout) {
    Bytes out;
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(i < layout.signature.size() ? static_cast<std::uint8_t>(layout.signature[i]) : 0);
    put32(out, layout.version);
    put32(out, 0x11111111);
    put32(out, 0x22222222);
    put32(out, 0x33333333);
    put32(out, layout.value20);
    return out;
}

// An overridden length changes the number written, not the bytes it describes. Only a larger
// record size adds filler, and just for gaps under 1 MiB, so a huge claim costs no memory.
void AppendRecord(Bytes& out, const TRecordLayout& r, std::uint32_t version, std::uint64_t* dataOffset) {
    const std::uint32_t h = RecordHeaderSize(version);
    Bytes name;
    if (r.rawName) {
        name = *r.rawName;
    } else {
        for (const char16_t c : r.name)
            put16(name, static_cast<std::uint16_t>(c));
    }
    const auto natural = static_cast<std::uint32_t>(h + name.size() + r.padding + r.data.size());
    const std::size_t start = out.size();
    const char* sig = r.brokenSignature ? "CMMX" : "CMMM";
    out.insert(out.end(), sig, sig + 4);
    put32(out, r.recordSize.value_or(natural));
    put32(out, 0xAAAAAAAA); // hash, not interpreted
    put32(out, 0xBBBBBBBB);
    put32(out, r.nameLength.value_or(static_cast<std::uint32_t>(name.size())));
    put32(out, r.paddingLength.value_or(r.padding));
    put32(out, r.dataLength.value_or(static_cast<std::uint32_t>(r.data.size())));
    while (out.size() < start + h)
        out.push_back(0xCC);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), r.padding, 0x00);
    if (dataOffset)
        *dataOffset = out.size();
    out.insert(out.end(), r.data.begin(), r.data.end());
    // A record size larger than its content leaves a gap; fill it like Explorer's slack.
    if (r.recordSize && *r.recordSize > natural && *r.recordSize - natural < (1u << 20))
        out.insert(out.end(), *r.recordSize - natural, 0x00);
}

// Offsets count from the start of the cache, one appended per record. A first record of version 21
// without name or padding has its data at 24 + 48 = 72.
Bytes BuildCache(const TCacheLayout& layout, std::vector<std::uint64_t>* dataOffsets) {
    Bytes out = BuildHeader(layout);
    for (const auto& r : layout.records) {
        std::uint64_t off = 0;
        AppendRecord(out, r, layout.version, &off);
        if (dataOffsets)
            dataOffsets->push_back(off);
    }
    out.insert(out.end(), layout.trailer.begin(), layout.trailer.end());
    return out;
}

void WriteFile(const std::filesystem::path& p, const Bytes& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
}

Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + p.string());
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TScratchDir::TScratchDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        FPath = base / ("orvanta-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        // Returns false if the name is taken, and the loop draws another; other failures throw,
        // which ends it.
        if (std::filesystem::create_directory(FPath))
            break;
    }
}

TScratchDir::~TScratchDir() {
    std::error_code ec;
    // Owner rights come back first, so that a directory a test made read-only can be emptied. The
    // error_code overloads keep failures from throwing out of the destructor.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(FPath, ec);
}

Bytes MakeBmp(int width, int height, std::uint8_t seed) {
    // BMP rows are padded to a multiple of four bytes: width 5 needs 15, so the stride is 16.
    const int stride = (width * 3 + 3) & ~3;
    const auto pixels = static_cast<std::uint32_t>(stride * height);
    Bytes b{'B', 'M'};
    put32(b, 54 + pixels);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height));
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);
    put32(b, pixels);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    // With a positive height BMP rows run from bottom to top, so y = 0 is the lowest one.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            b.push_back(static_cast<std::uint8_t>(x * 7 + seed));
            b.push_back(static_cast<std::uint8_t>(y * 5 + seed));
            b.push_back(static_cast<std::uint8_t>((x ^ y) + seed));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            b.push_back(0);
    }
    return b;
}

Bytes MakePng(int width, int height, std::uint8_t seed) {
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        for (int x = 0; x < width; ++x) {
            raw.push_back(static_cast<std::uint8_t>(x * 9 + seed));
            raw.push_back(static_cast<std::uint8_t>(y * 3 + seed));
            raw.push_back(static_cast<std::uint8_t>((x + y) * 4 + seed));
        }
    }
    return pngFromRaw(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), raw);
}

// Everything around the filter bytes is well formed, checksums included, so a decoder meets the
// error only when it undoes the filters.
Bytes MakeUnfilterablePng(int width, int height) {
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(7); // filters are 0 to 4
        raw.insert(raw.end(), static_cast<std::size_t>(width) * 3, static_cast<std::uint8_t>(y * 40));
    }
    return pngFromRaw(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), raw);
}

// Sixteen raw bytes go with any claimed size, though 100 x 100 pixels would need 100 * 301 =
// 30100. The checksums match those sixteen bytes.
Bytes MakeLyingPng(std::uint32_t width, std::uint32_t height) { return pngFromRaw(width, height, Bytes(16, 0)); }

} // namespace orv::test
