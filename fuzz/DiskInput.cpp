/*
 * Turns a short list of records into a disk that can be read at any offset, and a real image into
 * such a list. The constructor parses the input once into pieces, and ReadAt builds each answer
 * from them, so the whole disk is never laid out in memory. EncodeSparseDisk works the other way
 * when seeds are made, so both must agree on the 7-byte record header and the 512-byte sector.
 */
#include "DiskInput.h"

#include <algorithm>
#include <cstring>

namespace orv::fuzz {

namespace {

constexpr std::size_t kMaxPieces = 512; // bounds the work of each read
constexpr std::size_t kSector = 512;

// Works from the highest byte down: 34 12 gives 0x12, then 0x1234. It checks no bounds, so the
// caller must know that n bytes are there.
std::uint64_t le(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void put(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

TSparseDisk::TSparseDisk(std::span<const std::uint8_t> input) {
    std::size_t at = 0;
    while (at + 7 <= input.size() && FPieces.size() < kMaxPieces) {
        TPiece p;
        p.offset = le(input.data() + at, 4);
        const std::uint64_t length = le(input.data() + at + 4, 2);
        const std::uint8_t kind = input[at + 6];
        at += 7;
        // Only the lowest bit of kind counts, so every byte value means one of the two kinds.
        if (kind % 2 == 0) {
            p.length = std::min<std::uint64_t>(length, input.size() - at);
            // Points into the input without copying, so the input must outlive the disk.
            p.bytes = input.data() + at;
            at += static_cast<std::size_t>(p.length);
        } else {
            if (at >= input.size())
                break;
            p.fill = input[at++];
            p.length = length * kSector;
        }
        // The record's bytes are consumed by now, so skipping it leaves the next record in step. A
        // skipped record does not count towards kMaxPieces.
        if (p.offset >= kMaxDisk || p.length == 0)
            continue;
        p.length = std::min(p.length, kMaxDisk - p.offset);
        FSize = std::max(FSize, p.offset + p.length);
        FPieces.push_back(p);
    }
}

std::int64_t TSparseDisk::ReadAt(std::uint64_t offset, void* buf, std::size_t len) const {
    if (offset >= FSize)
        return 0;
    len = static_cast<std::size_t>(std::min<std::uint64_t>(len, FSize - offset));
    auto* out = static_cast<std::uint8_t*>(buf);
    std::memset(out, 0, len);
    for (const TPiece& p : FPieces) {
        // The part of the read that this piece covers. A read of 100 bytes at 1000 against a piece
        // at 1024 of length 512 gives 1024 to 1100: 76 bytes, written 24 into the buffer.
        const std::uint64_t from = std::max(offset, p.offset), to = std::min(offset + len, p.offset + p.length);
        if (from >= to)
            continue;
        if (p.bytes)
            std::memcpy(out + (from - offset), p.bytes + (from - p.offset), static_cast<std::size_t>(to - from));
        else
            std::memset(out + (from - offset), p.fill, static_cast<std::size_t>(to - from));
    }
    return static_cast<std::int64_t>(len);
}

std::vector<std::uint8_t> EncodeSparseDisk(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> out;
    const std::size_t sectors = image.size() / kSector;
    auto uniform = [&](std::size_t s) {
        const std::uint8_t* p = image.data() + s * kSector;
        return std::all_of(p, p + kSector, [&](std::uint8_t b) { return b == p[0]; });
    };
    for (std::size_t s = 0; s < sectors;) {
        const std::uint8_t first = image[s * kSector];
        std::size_t e = s + 1;
        if (uniform(s)) {
            // The length field has 16 bits, so a longer run is split into several records.
            while (e < sectors && e - s < 0xFFFF && uniform(e) && image[e * kSector] == first)
                ++e;
            if (first != 0) {
                put(out, s * kSector, 4);
                put(out, e - s, 2);
                out.push_back(1);
                out.push_back(first);
            }
        } else {
            // Stops at 64 sectors, 32768 bytes, which still fits the 16-bit length.
            while (e < sectors && (e - s) * kSector < 0x8000 && !uniform(e))
                ++e;
            put(out, s * kSector, 4);
            put(out, (e - s) * kSector, 2);
            out.push_back(0);
            out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(s * kSector),
                       image.begin() + static_cast<std::ptrdiff_t>(e * kSector));
        }
        s = e;
    }
    if (sectors) { // the size: a zero fill of the last sector
        put(out, (sectors - 1) * kSector, 4);
        put(out, 1, 2);
        out.push_back(1);
        out.push_back(0);
    }
    return out;
}

} // namespace orv::fuzz
