#include "EseWriter.h"

#include <algorithm>

namespace orv::test::ese {

namespace {

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t xorWords(const Bytes& b, std::size_t from, std::size_t to, std::uint32_t seed) {
    for (std::size_t i = from; i + 4 <= to; i += 4)
        seed ^= get32(b, i);
    return seed;
}
bool large(const Bytes& db) { return PageSize(db) > 8192 && get32(db, 232) >= 0x11; }

// Where tag t of a page points, as file offsets of its value.
struct TTag {
    std::size_t at = 0, size = 0;
};
TTag tag(const Bytes& db, std::uint32_t pgno, std::size_t t) {
    const std::size_t ps = PageSize(db), base = PageOffset(db, pgno);
    const std::uint16_t mask = large(db) ? 0x7FFF : 0x1FFF;
    const std::size_t pos = base + ps - 4 * (t + 1);
    return {base + (large(db) ? 80 : 40) + (get16(db, pos + 2) & mask), std::size_t{get16(db, pos)} & mask};
}

} // namespace

std::uint32_t PageSize(const Bytes& db) { return get32(db, 236); }

std::size_t PageOffset(const Bytes& db, std::uint32_t pgno) { return (std::size_t{pgno} + 1) * PageSize(db); }

void FixHeaderChecksum(Bytes& db, int copy) {
    const std::size_t ps = PageSize(db), base = copy * ps;
    put32(db, base, xorWords(db, base + 4, base + ps, 0x89ABCDEF));
}

void SetState(Bytes& db, std::uint32_t state) {
    for (int copy = 0; copy < 2; ++copy) {
        put32(db, copy * PageSize(db) + 52, state);
        FixHeaderChecksum(db, copy);
    }
}

void FixPageChecksum(Bytes& db, std::uint32_t pgno) {
    const std::size_t ps = PageSize(db), base = PageOffset(db, pgno);
    if (!large(db)) {
        put32(db, base, xorWords(db, base + 8, base + ps, pgno));
        return;
    }
    put32(db, base, xorWords(db, base + 8, base + 8192, pgno));
    for (std::size_t b = 1; b < ps / 8192; ++b)
        put32(db, base + 32 + 8 * b, xorWords(db, base + b * 8192, base + (b + 1) * 8192, pgno));
}

void BreakPageChecksum(Bytes& db, std::uint32_t pgno) { db[PageOffset(db, pgno) + PageSize(db) / 2] ^= 0x5A; }

void ZeroPage(Bytes& db, std::uint32_t pgno) {
    const auto at = db.begin() + static_cast<std::ptrdiff_t>(PageOffset(db, pgno));
    std::fill(at, at + PageSize(db), std::uint8_t{0});
}

std::vector<std::uint32_t> Children(const Bytes& db, std::uint32_t pgno) {
    std::vector<std::uint32_t> out;
    const std::size_t base = PageOffset(db, pgno);
    if (get32(db, base + 36) & 0x2)
        return out; // a leaf
    const std::size_t tags = get16(db, base + 34);
    for (std::size_t t = 1; t < tags; ++t) {
        const TTag v = tag(db, pgno, t);
        if (v.size >= 4)
            out.push_back(get32(db, v.at + v.size - 4));
    }
    return out;
}

bool RedirectLastChild(Bytes& db, std::uint32_t pgno, std::uint32_t target) {
    const std::size_t base = PageOffset(db, pgno);
    const std::size_t tags = get16(db, base + 34);
    if ((get32(db, base + 36) & 0x2) || tags < 2)
        return false;
    const TTag v = tag(db, pgno, tags - 1);
    if (v.size < 4)
        return false;
    put32(db, v.at + v.size - 4, target);
    FixPageChecksum(db, pgno);
    return true;
}

} // namespace orv::test::ese
