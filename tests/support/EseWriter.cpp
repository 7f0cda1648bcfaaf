/*
 * Patches ESE database images held in a byte vector and builds small ones from scratch. The
 * patching functions read the page size from the first header, turn a page number into a file
 * offset, change bytes in place and, unless damage is the aim, redo the XOR checksum that covers
 * them. BuildEdb packs items into leaf pages, adds a root and a catalog, and puts two header
 * copies in front. Checksums come last there, because they cover the finished bytes and their code
 * looks up the page size in the header.
 */
#include "EseWriter.h"

#include <algorithm>
#include <stdexcept>

namespace orv::test::ese {

namespace {

// Little-endian read without a bounds check: at + 3 must lie inside b. The top byte is made
// unsigned before the shift, since a byte of 0x80 or more would otherwise reach the sign bit of an
// int.
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Folds the whole little-endian words of [from, to) into seed; a tail shorter than four bytes is
// left out. A range of zeros gives back the seed.
std::uint32_t xorWords(const Bytes& b, std::size_t from, std::size_t to, std::uint32_t seed) {
    for (std::size_t i = from; i + 4 <= to; i += 4)
        seed ^= get32(b, i);
    return seed;
}
// Decides the page layout everywhere a finished database is read: header length, tag masks and
// number of checksums. The page size alone is not enough; the header value at 232 must be 0x11 or
// more too.
bool large(const Bytes& db) { return PageSize(db) > 8192 && get32(db, 232) >= 0x11; }

// Where tag t of a page points, as file offsets of its value.
struct TTag {
    std::size_t at = 0, size = 0;
};
// Tags are four bytes each and run backwards from the page end: size first, then the offset
// counted from the end of the page header. The mask drops the high bits, which are not part of
// either number. With 4096-byte pages, tag 1 sits at page offset 4088, and a stored offset of 16
// means page offset 40 + 16 = 56.
TTag tag(const Bytes& db, std::uint32_t pgno, std::size_t t) {
    const std::size_t ps = PageSize(db), base = PageOffset(db, pgno);
    const std::uint16_t mask = large(db) ? 0x7FFF : 0x1FFF;
    const std::size_t pos = base + ps - 4 * (t + 1);
    return {base + (large(db) ? 80 : 40) + (get16(db, pos + 2) & mask), std::size_t{get16(db, pos)} & mask};
}

} // namespace

std::uint32_t PageSize(const Bytes& db) { return get32(db, 236); }

// With 4096-byte pages, page 5 starts at 6 * 4096 = 24576.
std::size_t PageOffset(const Bytes& db, std::uint32_t pgno) { return (std::size_t{pgno} + 1) * PageSize(db); }

// The sum starts after the checksum word itself. The page size is taken from the first copy even
// when the second is being fixed.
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

// Small pages have one checksum, taken from offset 8 so that neither it nor the word beside it is
// included. A 32768-byte page has four blocks: those of blocks 1 to 3 go to offsets 40, 48 and 56,
// inside block 0. Each sum is seeded with the page number, so a page copied to another number no
// longer matches.
void FixPageChecksum(Bytes& db, std::uint32_t pgno) {
    const std::size_t ps = PageSize(db), base = PageOffset(db, pgno);
    if (!large(db)) {
        put32(db, base, xorWords(db, base + 8, base + ps, pgno));
        return;
    }
    // The first block's checksum covers the others', so it comes last.
    for (std::size_t b = 1; b < ps / 8192; ++b)
        put32(db, base + 32 + 8 * b, xorWords(db, base + b * 8192, base + (b + 1) * 8192, pgno));
    put32(db, base, xorWords(db, base + 8, base + 8192, pgno));
}

// XOR with a non-zero value is sure to change the byte, and a second call restores it. In a
// 32768-byte page the byte is at 16384, the start of block 2, so only that block's checksum stops
// matching.
void BreakPageChecksum(Bytes& db, std::uint32_t pgno) { db[PageOffset(db, pgno) + PageSize(db) / 2] ^= 0x5A; }

// The checksum word is cleared as well and not recomputed; on a small page of zeros
// FixPageChecksum would store pgno there.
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
    // Tag 0 is not a child, so the walk starts at 1. A branch value ends with its child's page
    // number, whatever the key length before it; values too short for one are skipped.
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
    // A page with fewer than two tags has no child. In a BuildEdb database with a single leaf,
    // root page 5 is itself a leaf, so this returns false for it.
    if ((get32(db, base + 36) & 0x2) || tags < 2)
        return false;
    const TTag v = tag(db, pgno, tags - 1);
    if (v.size < 4)
        return false;
    put32(db, v.at + v.size - 4, target);
    FixPageChecksum(db, pgno);
    return true;
}

namespace {

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void add16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void add32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void add64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// 7-bit packing of UTF-16 units below 0x80 (lead byte 0x10 | bits in the last byte - 1).
Bytes sevenBit(const std::string& ascii) {
    // The lead byte is reserved here and set at the end, when the bits in the last byte are known.
    // "ab" packs to the 14 bits 0x3161: bytes 0x61 and 0x31, six bits in the last, so the lead
    // byte is 0x15.
    Bytes out(1, 0);
    std::uint32_t acc = 0;
    unsigned have = 0;
    for (char c : ascii) {
        acc |= static_cast<std::uint32_t>(c & 0x7F) << have;
        have += 7;
        while (have >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            have -= 8;
        }
    }
    // Stays 8 when the bits end on a byte boundary, as with eight characters, which fill seven
    // bytes exactly.
    unsigned last = 8;
    if (have) {
        out.push_back(static_cast<std::uint8_t>(acc));
        last = have;
    }
    out[0] = static_cast<std::uint8_t>(0x10 | (last - 1));
    return out;
}

// Collects finished page images by number. Pages may be added in any order, as the list grows when
// needed. Their checksums stay zero until BuildEdb has joined them into a file.
struct TBuilder {
    std::uint32_t ps;
    // Set from the page size alone, yet it must agree with large(db), which picks the checksum
    // layout later; the 0x6E that BuildEdb writes at header offset 232 ensures that.
    bool large;
    bool legacy;
    std::vector<Bytes> pages; // by page number, [0] unused

    std::size_t headerSize() const { return large ? 80 : 40; }
    // Room for values and their tags on one page.
    std::size_t room() const { return ps - headerSize(); }

    // A page from its tag values (tag 0 first).
    void page(std::uint32_t pgno, std::uint32_t objid, std::uint32_t flags, const std::vector<Bytes>& values,
              std::uint32_t prev = 0, std::uint32_t next = 0) {
        if (pages.size() <= pgno)
            pages.resize(pgno + 1);
        Bytes p(ps, 0);
        put32(p, 16, prev);
        put32(p, 20, next);
        put32(p, 24, objid);
        put16(p, 34, static_cast<std::uint16_t>(values.size()));
        put32(p, 36, legacy ? flags : flags | 0x2000);
        // Values grow up from the page header while tags grow down from the page end. Nothing here
        // stops them from meeting, so the values plus four bytes per tag must fit room().
        std::size_t at = 0;
        for (std::size_t t = 0; t < values.size(); ++t) {
            std::copy(values[t].begin(), values[t].end(), p.begin() + static_cast<std::ptrdiff_t>(headerSize() + at));
            const std::size_t tagPos = ps - 4 * (t + 1);
            put16(p, tagPos, static_cast<std::uint16_t>(values[t].size()));
            put16(p, tagPos + 2, static_cast<std::uint16_t>(at));
            at += values[t].size();
        }
        if (large)
            put32(p, 64, pgno);
        pages[pgno] = std::move(p);
    }
};

// The two-byte key length comes first, so the key starts at byte 2, which the separator code in
// BuildEdb relies on. In a branch entry the data is the child number, which puts it last, where
// Children reads it.
Bytes entry(const Bytes& key, const Bytes& data) {
    Bytes e;
    add16(e, static_cast<std::uint32_t>(key.size()));
    e.insert(e.end(), key.begin(), key.end());
    e.insert(e.end(), data.begin(), data.end());
    return e;
}

// Most significant byte first, so that comparing keys byte by byte gives numeric order: 255 is 00
// 00 00 FF and sorts before 256, 00 00 01 00.
Bytes bigEndianKey(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// A catalog record: 7 fixed columns and the name.
Bytes catalogRecord(std::uint32_t objidTable, std::uint16_t type, std::uint32_t id, std::uint32_t coltypOrFdp,
                    std::uint32_t spaceUsage, std::uint32_t flags, std::uint32_t codepage, const std::string& name) {
    // Last fixed column 7, last variable column 128 (the name), and the variable part at offset
    // 31: four bytes here, 26 bytes of fixed columns and one byte of NULL bits. Adding or resizing
    // a column changes these numbers.
    Bytes r = {7, 128, 31, 0};
    add32(r, objidTable);
    add16(r, type);
    add32(r, id);
    add32(r, coltypOrFdp);
    add32(r, spaceUsage);
    add32(r, flags);
    add32(r, codepage);
    r.push_back(0); // no NULL fixed columns
    add16(r, static_cast<std::uint32_t>(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    return r;
}

} // namespace

// Items must come in ascending workId: they are stored in the order given, and the keys between
// leaves depend on it. Throws std::length_error when one root page cannot list all the leaves.
Bytes BuildEdb(const std::vector<TEdbItem>& items, std::uint32_t pageSize, bool legacy) {
    TBuilder b{pageSize, pageSize > 8192, legacy, {}};
    constexpr std::uint32_t kObjid = 10;
    struct TCol {
        std::uint32_t id, type, size, cp;
        const char* name;
    };
    // Ids from 256 up are tagged columns and must match the ids given to the values in each record
    // below. Code page 1200 is UTF-16.
    const TCol cols[] = {
        {1, 4, 4, 0, "WorkID"},
        {256, 9, 8, 0, "4678-System_ThumbnailCacheId"},
        {257, 12, 0, 1200, "4447-System_ItemPathDisplay"},
        {258, 12, 0, 1200, "33-System_ItemUrl"},
        {259, 12, 0, 1200, "4442-System_ItemName"},
        {260, 9, 8, 0, "15F-System_DateModified"},
        {261, 9, 8, 0, "13F-System_Size"},
    };

    // The records, then leaves filled in WorkID order.
    std::vector<std::uint32_t> leafPages;
    std::vector<Bytes> leafKeys;
    std::vector<std::vector<Bytes>> leaves(1, std::vector<Bytes>{Bytes{}});
    std::size_t used = 4;
    for (const auto& it : items) {
        // Last fixed column 1 and no variable column (127); the tagged part starts at 9, after
        // these four bytes, the WorkID and one byte of NULL bits.
        Bytes r = {1, 127, 9, 0};
        add32(r, it.workId);
        r.push_back(0);
        std::vector<std::pair<std::uint16_t, Bytes>> tagged;
        // Without a backslash the search gives npos, which wraps to 0 when 1 is added, so the
        // whole path is the name.
        const std::string name = it.path.substr(it.path.find_last_of('\\') + 1);
        if (it.id) {
            Bytes v;
            add64(v, it.id);
            tagged.emplace_back(256, v);
        }
        tagged.emplace_back(257, sevenBit(it.path));
        tagged.emplace_back(258, sevenBit("file:" + it.path));
        tagged.emplace_back(259, sevenBit(name));
        Bytes m, z;
        add64(m, it.modified);
        add64(z, it.size);
        tagged.emplace_back(260, m);
        tagged.emplace_back(261, z);
        // Each column has a four-byte id and offset, and offsets count from the start of that
        // array. With six columns the first value is at 24; its flags byte and eight data bytes
        // put the second at 33.
        std::size_t off = 4 * tagged.size();
        Bytes data;
        for (const auto& [id, v] : tagged) {
            add16(r, id);
            const bool packed = id >= 257 && id <= 259;
            // Large pages always carry the flags byte; small ones say so with 0x4000.
            add16(r, static_cast<std::uint32_t>(off | (b.large ? 0 : 0x4000)));
            data.push_back(packed ? 0x02 : 0x00);
            data.insert(data.end(), v.begin(), v.end());
            off = 4 * tagged.size() + data.size();
        }
        r.insert(r.end(), data.begin(), data.end());
        Bytes e = entry(bigEndianKey(it.workId), r);
        // An entry costs its bytes plus a four-byte tag, and 64 bytes of each page are kept spare.
        // With 4096-byte pages a leaf takes up to 4096 - 40 - 64 = 3992 bytes.
        if (used + e.size() + 4 > b.room() - 64) {
            leaves.push_back({Bytes{}});
            used = 4;
        }
        used += e.size() + 4;
        leaves.back().push_back(std::move(e));
    }
    // Pages: 1-3 unused, 4 catalog, 5 table root, leaves from 6.
    const std::uint32_t root = 5;
    std::vector<Bytes> rootValues = {Bytes(16, 0)};
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const std::uint32_t pgno = static_cast<std::uint32_t>(6 + i);
        // Leaves are chained both ways with 0 at the ends: of leaves 6, 7 and 8, page 7 has 6
        // before it and 8 after it.
        b.page(pgno, kObjid, 0x2, leaves[i], i ? pgno - 1 : 0, i + 1 < leaves.size() ? pgno + 1 : 0);
        // The separator: the last key of this leaf (the last entry has none).
        Bytes key;
        if (i + 1 < leaves.size()) {
            const Bytes& last = leaves[i].back();
            key.assign(last.begin() + 2, last.begin() + 6);
        }
        Bytes child;
        add32(child, pgno);
        rootValues.push_back(entry(key, child));
    }
    // The tree has one branch level at most, so the root's room limits the database. A child costs
    // 14 bytes with its tag, the last one 10; a 4096-byte root holds 288 leaves.
    std::size_t rootBytes = 0;
    for (const auto& v : rootValues)
        rootBytes += v.size() + 4;
    if (rootBytes > b.room())
        throw std::length_error("BuildEdb: too many leaves for one root page");
    // With one leaf the root holds the records itself and carries the leaf bit 0x2; otherwise it
    // lists the children and the bit is clear.
    b.page(root, kObjid, leaves.size() > 1 ? 0x5 : 0x3, leaves.size() > 1 ? rootValues : leaves[0]);
    std::vector<Bytes> catalog = {Bytes(16, 0)};
    catalog.push_back(
        entry(Bytes{0, 0, 0, 10, 0, 1}, catalogRecord(kObjid, 1, kObjid, root, 0, 0, 0, "SystemIndex_PropertyStore")));
    // Catalog keys start with the table's object id, 10, spelled out byte by byte, so they must
    // change together with kObjid. The 1 or 2 after it places the table's entry before its
    // columns, which then sort by id.
    for (const auto& c : cols)
        catalog.push_back(
            entry(Bytes{0, 0, 0, 10, 0, 2, static_cast<std::uint8_t>(c.id >> 8), static_cast<std::uint8_t>(c.id)},
                  catalogRecord(kObjid, 2, c.id, c.type, c.size, c.id < 128 ? 1 : 0, c.cp, c.name)));
    b.page(4, 2, 0x3, catalog);
    for (std::uint32_t p = 1; p < 4; ++p)
        b.page(p, 0, 0x8, {Bytes{}});

    Bytes db(2 * std::size_t{pageSize}, 0);
    for (int copy = 0; copy < 2; ++copy) {
        const std::size_t h = copy * std::size_t{pageSize};
        put32(db, h + 4, 0x89ABCDEF);
        put32(db, h + 8, 0x620);
        put32(db, h + 52, 3);
        put32(db, h + 232, 0x6E);
        put32(db, h + 236, pageSize);
    }
    // Page 0 is skipped, so page p lands at (p + 1) * pageSize, where PageOffset looks for it.
    for (std::size_t p = 1; p < b.pages.size(); ++p)
        db.insert(db.end(), b.pages[p].begin(), b.pages[p].end());
    FixHeaderChecksum(db, 0);
    FixHeaderChecksum(db, 1);
    for (std::uint32_t p = 1; p < b.pages.size(); ++p) {
        if (legacy) {
            const std::size_t at = PageOffset(db, p);
            // The page number lies inside the summed range here, so it has to be written before
            // the checksum.
            put32(db, at + 4, p);
            put32(db, at, xorWords(db, at + 4, at + pageSize, 0x89ABCDEF));
        } else {
            FixPageChecksum(db, p);
        }
    }
    return db;
}

} // namespace orv::test::ese
