/*
 * Reads an ESE database through a TSource, checking each page before its contents are used. Open
 * clears the old state, picks a header copy and then builds the table list from the catalog, so it
 * has to succeed before tables are looked up. ForEachRecord walks a table's tree and hands out
 * records that point into page bytes; a record finds a column's slice and, where its flags ask for
 * it, goes through the long-value tree and decompression. Damage met on the way is counted in
 * FDamage and mostly skipped, so the readable rest still comes out. Const reads also change the
 * shared page cache and counters.
 */
#include "EseDatabase.h"

#include "TextUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

namespace orv::search::ese {

namespace {

// Serves twice: as the value expected at header offset 4 and as the XOR seed for the header and
// for old-format pages.
constexpr std::uint32_t kSignature = 0x89ABCDEF;
// The catalog's place must be known beforehand, because tables are found through it. The shadow
// pair is the fallback that ReadCatalog uses when the first copy is damaged or empty.
constexpr std::uint32_t kCatalogObjid = 2;
constexpr std::uint32_t kCatalogFdp = 4;
constexpr std::uint32_t kShadowObjid = 3;
constexpr std::uint32_t kShadowFdp = 24;
constexpr int kMaxDepth = 24; // real trees are a handful of levels deep
// Counted in pages, not bytes: with 32 KiB pages a full cache holds 32 MiB.
constexpr std::size_t kCacheMax = 1024;

// Page flags.
constexpr std::uint32_t kPageRoot = 0x1;
constexpr std::uint32_t kPageLeaf = 0x2;
constexpr std::uint32_t kPageEmpty = 0x8;
constexpr std::uint32_t kPageSpaceTree = 0x20;
constexpr std::uint32_t kPageIndex = 0x40;
constexpr std::uint32_t kPageLongValue = 0x80;
constexpr std::uint32_t kPageNewFormat = 0x2000;
// Page tag flags.
constexpr std::uint16_t kTagDefunct = 0x2;
// The key's first bytes are not repeated in the entry; Entry takes them from tag 0 of the same
// page.
constexpr std::uint16_t kTagCommonKey = 0x4;
// Tagged value flags.
constexpr std::uint8_t kValCompressed = 0x02;
// The stored bytes are then not the value but its id in the table's long-value tree.
constexpr std::uint8_t kValLong = 0x04;
constexpr std::uint8_t kValMulti = 0x08;
// Has a meaning only together with kValMulti: exactly two values, the first one's size in a single
// byte, instead of a table of offsets.
constexpr std::uint8_t kValSizedMulti = 0x10;

// Built byte by byte, so the pointer needs no alignment and the host's byte order does not matter.
// The caller must have checked that the bytes exist; the same holds for le32 and le64.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is widened before the shift, since as an int a value of 0x80 or more would be
    // shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// Works on whole 32-bit words; up to three bytes left over at the end do not count. The seed lets
// a page number or a constant enter the sum.
std::uint32_t xor32(const std::uint8_t* p, std::size_t len, std::uint32_t seed) {
    std::uint32_t x = seed;
    for (std::size_t i = 0; i + 4 <= len; i += 4)
        x ^= le32(p + i);
    return x;
}

// The page size becomes a divisor and a buffer size, so ReadHeader accepts a header only with one
// of these values.
bool validPageSize(std::uint32_t s) { return s == 2048 || s == 4096 || s == 8192 || s == 16384 || s == 32768; }

class TFileSource final : public TSource {
public:
    explicit TFileSource(TReadOnlyFile f) : FFile(std::move(f)) {}
    // A negative size becomes 0, because the plain cast would turn it into a huge file length.
    std::uint64_t Size() const override { return static_cast<std::uint64_t>(std::max<std::int64_t>(FFile.Size(), 0)); }
    std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const override {
        return FFile.ReadAt(offset, buf, len);
    }

private:
    TReadOnlyFile FFile;
};

class TMemorySource final : public TSource {
public:
    explicit TMemorySource(std::vector<std::uint8_t> b) : FBytes(std::move(b)) {}
    std::uint64_t Size() const override { return FBytes.size(); }
    std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const override {
        // Reads at or past the end give 0, which also keeps the subtraction below from wrapping.
        if (offset >= FBytes.size())
            return 0;
        // A read across the end is short: with 10 bytes, offset 8 and length 4 it returns 2. Page
        // compares the count with the page size and so notices a cut-off page.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, FBytes.size() - offset));
        std::memcpy(buf, FBytes.data() + offset, n);
        return static_cast<std::int64_t>(n);
    }

private:
    std::vector<std::uint8_t> FBytes;
};

// Windows-1252 bytes 0x80-0x9F; the rest equals Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

} // namespace

// Returns null with a German reason in why. Passing that null on to Open replaces the reason with
// its own "keine Datei", so show why before doing so.
std::unique_ptr<TSource> FileSource(const std::filesystem::path& file, std::string& why) {
    TReadOnlyFile f;
    std::error_code ec;
    if (!f.Open(file, ec)) {
        why = FileExists(file) ? "Die Datei kann nicht gelesen werden" : "Datei nicht gefunden";
        return nullptr;
    }
    return std::make_unique<TFileSource>(std::move(f));
}

std::unique_ptr<TSource> MemorySource(std::vector<std::uint8_t> bytes) {
    return std::make_unique<TMemorySource>(std::move(bytes));
}

std::string StateText(std::uint32_t state) {
    switch (state) {
    case kStateJustCreated: return "gerade angelegt";
    case kStateDirtyShutdown: return "unsauber beendet";
    case kStateCleanShutdown: return "sauber beendet";
    case kStateBeingConverted: return "wird umgewandelt";
    case kStateForceDetach: return "zwangsweise getrennt";
    // The number stays in the text so that an unlisted state can still be identified.
    default: return "unbekannter Zustand " + std::to_string(state);
    }
}

// The comparison is exact, including case. The pointer leads into columns and is lost when that
// vector changes.
const TColumn* TTable::Find(std::string_view n) const {
    for (const auto& c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

// ---- decompression ----

bool XpressDecompress(std::span<const std::uint8_t> in, std::size_t outSize, std::vector<std::uint8_t>& out) {
    // Succeeds only with exactly outSize bytes; input left over after that is ignored. On false,
    // out may hold the part decoded so far, so callers must not use it.
    out.clear();
    out.reserve(outSize);
    std::size_t ip = 0;
    std::uint32_t flags = 0;
    int flagCount = 0;
    std::size_t halfByte = 0; // position of a pending shared length nibble, 0 for none
    bool haveHalf = false;
    while (out.size() < outSize) {
        // Flags come in 32-bit words lying between the data, and the next word is read only when
        // another item is due. Bits are used from bit 31 down: 0 means one literal byte, 1 a copy
        // from earlier output.
        if (flagCount == 0) {
            if (ip + 4 > in.size())
                return false;
            flags = le32(&in[ip]);
            ip += 4;
            flagCount = 32;
        }
        --flagCount;
        if ((flags & (1u << flagCount)) == 0) {
            if (ip >= in.size())
                return false;
            out.push_back(in[ip++]);
            continue;
        }
        if (ip + 2 > in.size())
            return false;
        // The low 3 bits hold the length, the upper 13 the distance minus one. For m = 18 that is
        // length code 2 and distance 3; with the 3 added at the end, 5 bytes are copied.
        const std::uint16_t m = le16(&in[ip]);
        ip += 2;
        std::size_t length = m & 7;
        const std::size_t offset = (m >> 3) + 1u;
        if (length == 7) {
            // Two long matches share one byte. The first takes its low half and remembers where it
            // was; the next takes the high half from there, although ip has moved on since.
            if (!haveHalf) {
                if (ip >= in.size())
                    return false;
                halfByte = ip;
                length = in[ip++] & 0xF;
                haveHalf = true;
            } else {
                length = in[halfByte] >> 4;
                haveHalf = false;
            }
            if (length == 15) {
                if (ip >= in.size())
                    return false;
                length = in[ip++];
                // The wider forms hold the whole length less 3, not an addition to the smaller
                // codes. A 16-bit 300 becomes 278 here, then 293, 300 and finally 303. Values
                // below 22 are refused because the subtraction would wrap.
                if (length == 255) {
                    if (ip + 2 > in.size())
                        return false;
                    length = le16(&in[ip]);
                    ip += 2;
                    if (length == 0) {
                        if (ip + 4 > in.size())
                            return false;
                        length = le32(&in[ip]);
                        ip += 4;
                    }
                    if (length < 15 + 7)
                        return false;
                    length -= 15 + 7;
                }
                length += 15;
            }
            length += 7;
        }
        length += 3;
        // A copy may neither start before the output nor run past outSize. The loop condition
        // keeps out.size() below outSize, so the subtraction cannot wrap.
        if (offset > out.size() || length > outSize - out.size())
            return false;
        // Source and target may overlap, so the copy must go byte by byte from the front: distance
        // 1 and length 5 repeats the last byte five times. A block copy would read bytes not yet
        // written.
        const std::size_t from = out.size() - offset;
        for (std::size_t i = 0; i < length; ++i)
            out.push_back(out[from + i]);
    }
    return true;
}

bool SevenBitDecompress(std::span<const std::uint8_t> in, bool unicode, std::vector<std::uint8_t>& out) {
    out.clear();
    // A lead byte alone is a valid empty value; no bytes at all is an error.
    if (in.size() < 2)
        return in.size() == 1;
    // The lead byte's low 3 bits: bits used in the last byte, minus one.
    const std::uint64_t bits = (in.size() - 2) * std::uint64_t{8} + (in[0] & 7) + 1;
    // Bits short of a full 7 are padding and are dropped. Three input bytes with low lead bits of
    // 5 give 8 + 5 + 1 = 14 bits, so 2 characters. As count follows from the bits present, the
    // loop below cannot read past the input.
    const std::size_t count = static_cast<std::size_t>(bits / 7);
    out.reserve(unicode ? 2 * count : count);
    std::uint32_t acc = 0;
    unsigned have = 0;
    std::size_t ip = 1;
    for (std::size_t i = 0; i < count; ++i) {
        // Characters are packed from the lowest bit up and may straddle two bytes. At most 6 bits
        // are left over before a byte is added, so acc holds no more than 14.
        while (have < 7) {
            acc |= static_cast<std::uint32_t>(in[ip++]) << have;
            have += 8;
        }
        const std::uint8_t v = acc & 0x7F;
        acc >>= 7;
        have -= 7;
        out.push_back(v);
        // The zero high byte makes each character a little-endian UTF-16 unit.
        if (unicode)
            out.push_back(0);
    }
    return true;
}

// The lead byte's upper five bits name the form: 0x0D is form 1, and its low bits, 5, belong to
// the 7-bit decoder. An empty input or an unknown form gives false.
bool TDatabase::Decompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, bool* narrow) const {
    if (in.empty())
        return false;
    switch (in[0] >> 3) {
    // Tells Text that the result is 8-bit even in a UTF-16 column. It is set here but not cleared,
    // so the caller must start it as false.
    case 1:
        if (narrow)
            *narrow = true;
        return SevenBitDecompress(in, false, out);
    case 2: return SevenBitDecompress(in, true, out);
    case 3: {
        if (in.size() < 3)
            return false;
        // The uncompressed size is stored in 16 bits, which limits one Xpress block to 65535
        // bytes.
        const std::size_t size = le16(&in[1]);
        return XpressDecompress(in.subspan(3), size, out);
    }
    default: return false; // later engines' forms (Xpress9/10, scrubbed) are not read
    }
}

// ---- pages ----

void TDatabase::CountPage(std::uint64_t TDamage::*what, std::uint32_t pgno) const {
    // A page enters the counts once, under the first kind of damage found, however often it is
    // read again.
    if (FCounted.emplace(pgno, 1).second)
        ++(FDamage.*what);
}

// Gives a checked page or null. Callers hold it through the shared pointer, so it survives a cache
// clear while they use it. Failures are not cached: a bad page is read again at each request.
std::shared_ptr<const TDatabase::TPage> TDatabase::Page(std::uint32_t pgno) const {
    if (auto it = FCache.find(pgno); it != FCache.end())
        return it->second;
    if (pgno == 0 || pgno > FHeader.pages) {
        CountPage(&TDamage::missingPages, pgno);
        return nullptr;
    }
    const std::size_t ps = FHeader.pageSize;
    auto page = std::make_shared<TPage>();
    page->bytes.resize(ps);
    // Two header pages come before page 1, so page n starts at (n + 1) page sizes: page 4 with
    // 4096-byte pages is at 20480. The product is formed in 64 bits because files can exceed 4
    // GiB.
    if (FSource->ReadAt((static_cast<std::uint64_t>(pgno) + 1) * ps, page->bytes.data(), ps) !=
        static_cast<std::int64_t>(ps)) {
        CountPage(&TDamage::missingPages, pgno);
        return nullptr;
    }
    const std::uint8_t* p = page->bytes.data();
    // Tested before the checksum so that a page of zeros counts as empty and not as corrupt.
    if (std::all_of(page->bytes.begin(), page->bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        CountPage(&TDamage::emptyPages, pgno);
        return nullptr;
    }
    // Needed before the checksum is proved, because the flags help to decide which checksum form
    // applies.
    page->flags = le32(p + 36);
    // Old pages: XOR from offset 4, the page number stored at 4. Newer ones seed the XOR with
    // the page number (the second word is an ECC, not checked here); large pages checksum
    // each 8 KiB block, the first in the usual place and the others in the extended header.
    bool ok = false;
    if (FHeader.revision >= 0x0B && (page->flags & kPageNewFormat)) {
        if (LargePages()) {
            ok = xor32(p + 8, 8192 - 8, pgno) == le32(p) && le64(p + 64) == pgno;
            // A 16 KiB page has one further block with its sum at offset 40; a 32 KiB page has
            // three, at 40, 48 and 56, just before the page number at 64.
            for (std::size_t b = 1; ok && b < ps / 8192; ++b)
                ok = xor32(p + b * 8192, 8192, pgno) == le32(p + 32 + 8 * b);
        } else {
            // The page number enters only through the seed, so an intact page lying in the wrong
            // place also fails.
            ok = xor32(p + 8, ps - 8, pgno) == le32(p);
        }
    } else {
        ok = xor32(p + 4, ps - 4, kSignature) == le32(p) && le32(p + 4) == pgno;
    }
    if (!ok) {
        CountPage(&TDamage::badChecksumPages, pgno);
        return nullptr;
    }
    page->prev = le32(p + 16);
    page->next = le32(p + 20);
    page->objid = le32(p + 24);
    page->tagCount = le16(p + 34);
    // The whole cache is dropped at once. Pages still held elsewhere live on through their shared
    // pointers.
    if (FCache.size() >= kCacheMax)
        FCache.clear();
    FCache.emplace(pgno, page);
    return page;
}

// Decodes one entry into flags, full key and data. The data is a view into the page's bytes, so
// the page must be held for as long as it is used; the key is a copy.
bool TDatabase::Entry(const TPage& page, std::size_t tag, TEntry& entry, bool withKey) const {
    const std::size_t ps = FHeader.pageSize;
    const std::size_t hs = PageHeaderSize();
    // The tag array grows backwards from the page end, 4 bytes a tag: on a 4096-byte page tag 0 is
    // at 4092 and tag 2 at 4084. The position may be used only after the check that follows, since
    // a large tag number would wrap it.
    const std::size_t tagPos = ps - 4 * (tag + 1);
    if (4 * (tag + 1) > ps - hs)
        return false;
    const std::uint8_t* p = page.bytes.data();
    const bool large = LargePages();
    // Small pages keep three flag bits above a 13-bit offset. Large pages need those bits for
    // 15-bit sizes and offsets, and keep the flags in the first word of the entry itself.
    const std::uint16_t mask = large ? 0x7FFF : 0x1FFF;
    const std::size_t size = le16(p + tagPos) & mask;
    const std::uint16_t offWord = le16(p + tagPos + 2);
    const std::size_t off = offWord & mask;
    // Values lie between the header and the tag array (whose count may be hostile).
    const std::size_t tagArea = std::min(4 * std::size_t{page.tagCount}, ps - hs);
    if (hs + off + size > ps - tagArea)
        return false;
    const std::uint8_t* v = p + hs + off;
    entry.key.clear();
    // Without a key the entry is returned whole. Tag 0 needs this, because it holds the shared
    // prefix and not a key with its lengths.
    if (!withKey) {
        entry.tagFlags = large ? 0 : static_cast<std::uint16_t>(offWord >> 13);
        entry.data = {v, size};
        return true;
    }
    if (size < 2)
        return false;
    // On a small page an offset word of 0x8010 gives flags 4, the shared-key flag, and offset
    // 0x10.
    entry.tagFlags = static_cast<std::uint16_t>((large ? le16(v) : offWord) >> 13);
    std::size_t pos = 0;
    std::size_t common = 0;
    if (entry.tagFlags & kTagCommonKey) {
        common = le16(v) & 0x1FFF;
        pos = 2;
        if (pos + 2 > size)
            return false;
    }
    // The length shares its word with the flag bits on large pages, so it is masked to 13 bits.
    const std::size_t local = le16(v + pos) & 0x1FFF;
    pos += 2;
    if (pos + local > size)
        return false;
    if (common > 0) {
        // The shared prefix lives in tag 0 of non-root pages.
        TEntry head;
        // This inner call asks for no key and so cannot recurse further.
        if ((page.flags & kPageRoot) || !Entry(page, 0, head, false) || head.data.size() < common)
            return false;
        entry.key.assign(head.data.begin(), head.data.begin() + static_cast<std::ptrdiff_t>(common));
    }
    entry.key.insert(entry.key.end(), v + pos, v + pos + local);
    pos += local;
    entry.data = {v + pos, size - pos};
    return true;
}

bool TDatabase::Walk(std::uint32_t pgno, std::uint32_t objid, int depth, std::vector<bool>& seen,
                     const std::function<bool(const TPage&, const TEntry&)>& leaf) const {
    // Goes depth-first in entry order. False means that the leaf callback asked to stop and is
    // passed up at once; damage returns true, so that sibling branches are still read.
    if (depth > kMaxDepth) {
        ++FDamage.loops;
        return true;
    }
    if (pgno < seen.size()) {
        // The marks are shared by the whole walk, so a page reached again, through a loop or from
        // a second parent, does not deliver its records twice.
        if (seen[pgno]) {
            ++FDamage.loops;
            return true;
        }
        seen[pgno] = true;
    }
    // Held here during the recursion, because deeper calls may clear the cache while e still
    // points into this page.
    const auto page = Page(pgno);
    if (!page)
        return true;
    // An intact page can still belong to another tree, for instance through a stale child number;
    // its entries must not be read as this table's records.
    if (page->objid != objid || (page->flags & kPageSpaceTree)) {
        CountPage(&TDamage::foreignPages, pgno);
        return true;
    }
    if (page->flags & kPageEmpty) {
        CountPage(&TDamage::emptyPages, pgno);
        return true;
    }
    TEntry e;
    // Tag 0 holds the page's own data, such as the key prefix, so entries start at 1.
    for (std::size_t t = 1; t < page->tagCount; ++t) {
        if (!Entry(*page, t, e, true)) {
            ++FDamage.badEntries;
            continue;
        }
        if (page->flags & kPageLeaf) {
            if (e.tagFlags & kTagDefunct)
                continue; // deleted, awaiting clean-up
            if (!leaf(*page, e))
                return false;
        } else {
            if (e.data.size() < 4) {
                ++FDamage.badEntries;
                continue;
            }
            // A branch entry's data ends with the child's page number, hence the last four bytes.
            if (!Walk(le32(e.data.data() + e.data.size() - 4), objid, depth + 1, seen, leaf))
                return false;
        }
    }
    return true;
}

// ---- header and catalog ----

bool TDatabase::ReadHeader(std::string& why) {
    // Prefers a copy with a valid checksum and falls back to one with only its signature, so a
    // damaged database can still be opened; primaryOk and shadowOk tell the caller which copies
    // held up.
    const std::uint64_t fileSize = FSource->Size();
    struct TCopy {
        std::vector<std::uint8_t> b;
        bool sig = false, sum = false;
        std::uint32_t ps = 0;
    };
    const auto read = [&](std::uint64_t at, std::uint32_t ps) {
        TCopy c;
        c.b.resize(ps);
        // A short read leaves sig false, and the copy is then not considered.
        if (FSource->ReadAt(at, c.b.data(), ps) != static_cast<std::int64_t>(ps))
            return c;
        c.sig = le32(&c.b[4]) == kSignature && validPageSize(le32(&c.b[236]));
        if (c.sig) {
            c.ps = le32(&c.b[236]);
            // The header's XOR runs from offset 4 over its 4 KiB or over the whole page.
            const std::uint32_t sum4k = xor32(&c.b[4], std::min<std::size_t>(ps, 4096) - 4, kSignature);
            // The whole-page form is tried only if that many bytes were read, as the sum would
            // otherwise run past the buffer.
            c.sum = le32(&c.b[0]) == sum4k || (c.ps <= ps && le32(&c.b[0]) == xor32(&c.b[4], c.ps - 4, kSignature));
        }
        return c;
    };
    // Covers the header fields read below and the 668 bytes compared between the two copies.
    if (fileSize < 668) {
        why = "die Datei ist keine vollständige ESE-Datenbank";
        return false;
    }
    TCopy primary = read(0, static_cast<std::uint32_t>(std::min<std::uint64_t>(fileSize, 32768)));
    TCopy shadow;
    if (primary.sig) {
        // The second copy starts one page in, so its place depends on the page size. Without a
        // readable primary each size is tried, and the search stops when the header found at that
        // offset names the same size.
        shadow = read(primary.ps, primary.ps);
    } else {
        for (std::uint32_t ps : {4096u, 8192u, 16384u, 32768u, 2048u}) {
            shadow = read(ps, ps);
            if (shadow.sig && shadow.ps == ps)
                break;
        }
    }
    FHeader.primaryOk = primary.sig && primary.sum;
    FHeader.shadowOk = shadow.sig && shadow.sum && (!primary.sig || shadow.ps == primary.ps);
    const TCopy* use = FHeader.primaryOk  ? &primary
                       : FHeader.shadowOk ? &shadow
                       : primary.sig      ? &primary
                       : shadow.sig       ? &shadow
                                          : nullptr;
    if (!use) {
        why = le32(primary.b.size() >= 8 ? &primary.b[4] : primary.b.data()) == kSignature
                  ? "die Datei ist keine vollständige ESE-Datenbank"
                  : "die Datei ist keine ESE-Datenbank";
        return false;
    }
    const std::uint8_t* h = use->b.data();
    FHeader.version = le32(h + 8);
    FHeader.fileType = le32(h + 12);
    FHeader.state = le32(h + 52);
    FHeader.revision = le32(h + 232);
    FHeader.pageSize = use->ps;
    FHeader.shadowDiffers = FHeader.primaryOk && FHeader.shadowOk &&
                            !std::equal(primary.b.begin(), primary.b.begin() + 668, shadow.b.begin());
    // The two header pages do not count and a partial last page is dropped: 40960 bytes at 4096
    // give 8 pages. The test keeps very short files from wrapping below zero.
    FHeader.pages = fileSize / use->ps >= 2 ? fileSize / use->ps - 2 : 0;
    if (FHeader.fileType != 0) {
        why = "die Datei ist keine ESE-Datenbank, sondern eine ESE-Streamingdatei";
        return false;
    }
    return true;
}

// Describes MSysObjects by hand, reads it like an ordinary table and turns its rows into tables
// and columns. FTables is filled only on success.
bool TDatabase::ReadCatalog(std::string& why) {
    // The catalog describes itself, but reading it needs its layout first.
    TTable cat;
    cat.name = "MSysObjects";
    cat.objid = kCatalogObjid;
    cat.fdp = kCatalogFdp;
    // The order sets the column ids 1 to 12 and, with the sizes, the offsets: 4, 8, 10, 14 and so
    // on, with no padding between. Changing an entry shifts all that follow.
    const std::array<std::pair<std::uint32_t, std::uint32_t>, 12> fixed = {{{kColLong, 4},
                                                                            {kColShort, 2},
                                                                            {kColLong, 4},
                                                                            {kColLong, 4},
                                                                            {kColLong, 4},
                                                                            {kColLong, 4},
                                                                            {kColLong, 4},
                                                                            {kColBit, 1},
                                                                            {kColShort, 2},
                                                                            {kColLong, 4},
                                                                            {kColShort, 2},
                                                                            {kColLong, 4}}};
    for (std::size_t i = 0; i < fixed.size(); ++i)
        cat.columns.push_back({static_cast<std::uint32_t>(i + 1), fixed[i].first, fixed[i].second, 1, 0, {}});
    cat.columns.push_back({128, kColText, 255, 0, 1252, "Name"});
    cat.columns.push_back({130, kColText, 255, 0, 1252, "TemplateTable"});
    // Indexed by column id. Offset 0 means that there is no such column, since data starts at 4;
    // Find relies on this.
    cat.fixedOffsets.assign(128, 0);
    std::uint32_t at = 4;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        cat.fixedOffsets[i + 1] = at;
        at += fixed[i].second;
    }

    std::vector<TTable> tables;
    std::unordered_map<std::uint32_t, std::size_t> byObjid;
    std::unordered_set<std::uint64_t> known; // table objid and column id, for the merge
    const auto& c = cat.columns;
    // May run a second time on the shadow catalog. What the first pass found stays, and the second
    // adds only tables and columns still lacking.
    const auto readFrom = [&](std::uint32_t fdp, std::uint32_t objid) {
        cat.fdp = fdp;
        cat.objid = objid;
        return ForEachRecord(cat, [&](const TRecord& r) {
            const auto o64 = r.Unsigned(c[0]), type = r.Unsigned(c[1]), id = r.Unsigned(c[2]);
            const auto coltypOrFdp = r.Unsigned(c[3]);
            // Without these four fields a row cannot be placed, so it is passed over and the
            // reading goes on.
            if (!o64 || !type || !id || !coltypOrFdp)
                return true;
            const std::string name = r.Text(c[12]).value_or("");
            const std::uint32_t o = static_cast<std::uint32_t>(*o64);
            if (*type == 1) {
                if (byObjid.count(o))
                    return true;
                TTable t;
                t.name = name;
                t.objid = static_cast<std::uint32_t>(*id);
                t.fdp = static_cast<std::uint32_t>(*coltypOrFdp);
                t.templateName = r.Text(c[13]).value_or("");
                // Columns and long-value trees are attached through this map, so their rows count
                // only after the table's own row has been seen.
                byObjid[o] = tables.size();
                tables.push_back(std::move(t));
                return true;
            }
            const auto it = byObjid.find(o);
            if (it == byObjid.end())
                return true;
            TTable& t = tables[it->second];
            // Both ids are packed into one number: table 5 with column 2 gives 0x500000002. A
            // column found in both catalogs is thus added once.
            if (*type == 2 && known.insert((std::uint64_t{o} << 32) | (*id & 0xFFFFFFFF)).second) {
                TColumn col;
                col.id = static_cast<std::uint32_t>(*id);
                col.type = static_cast<std::uint32_t>(*coltypOrFdp);
                col.size = static_cast<std::uint32_t>(r.Unsigned(c[4]).value_or(0));
                col.flags = static_cast<std::uint32_t>(r.Unsigned(c[5]).value_or(0));
                col.codepage = static_cast<std::uint32_t>(r.Unsigned(c[6]).value_or(0));
                col.name = name;
                t.columns.push_back(std::move(col));
            } else if (*type == 4 && t.lvFdp == 0) {
                // The first long-value tree is kept. An lvFdp of 0 means that the table has none,
                // and LongValue then refuses.
                t.lvObjid = static_cast<std::uint32_t>(*id);
                t.lvFdp = static_cast<std::uint32_t>(*coltypOrFdp);
            }
            return true;
        });
    };
    // The counters run on over the whole database, so only a comparison shows whether this pass
    // met damage. If it did, rows may be lacking even though tables were found.
    const TDamage before = FDamage;
    std::uint64_t rows = readFrom(kCatalogFdp, kCatalogObjid);
    const bool damaged = FDamage.badChecksumPages != before.badChecksumPages ||
                         FDamage.emptyPages != before.emptyPages || FDamage.foreignPages != before.foreignPages ||
                         FDamage.missingPages != before.missingPages || FDamage.loops != before.loops ||
                         FDamage.badEntries != before.badEntries;
    if (damaged || tables.empty()) {
        // Fill the gaps from the shadow catalog (at page 24 in every database seen).
        std::uint32_t shadowFdp = kShadowFdp;
        for (const auto& t : tables)
            if (t.name == "MSysObjectsShadow")
                shadowFdp = t.fdp;
        rows += readFrom(shadowFdp, kShadowObjid);
    }
    if (rows == 0 || tables.empty()) {
        why = "der Katalog der Datenbank (MSysObjects) ist nicht lesbar";
        return false;
    }
    for (auto& t : tables) {
        // Fixed columns lie in the record in id order, so the running offset needs sorted ids, as
        // does the early exit at 128. Sizes 4, 2 and 8 for ids 1 to 3 give offsets 4, 8 and 10.
        std::stable_sort(t.columns.begin(), t.columns.end(),
                         [](const TColumn& a, const TColumn& b) { return a.id < b.id; });
        t.fixedOffsets.assign(128, 0);
        std::uint32_t off = 4;
        for (const auto& col : t.columns) {
            if (col.id >= 128)
                break;
            t.fixedOffsets[col.id] = off;
            off += col.size;
        }
    }
    FTables = std::move(tables);
    return true;
}

// Everything from an earlier database is dropped first, so table pointers from FindTable do not
// survive another call. The header comes first because the catalog's pages need its page size and
// page count.
bool TDatabase::Open(std::unique_ptr<TSource> source, std::string& why) {
    FSource = std::move(source);
    FHeader = {};
    FDamage = {};
    FTables.clear();
    FCache.clear();
    FCounted.clear();
    if (!FSource) {
        why = "keine Datei";
        return false;
    }
    return ReadHeader(why) && ReadCatalog(why);
}

const TTable* TDatabase::FindTable(std::string_view name) const {
    for (const auto& t : FTables)
        if (t.name == name)
            return &t;
    return nullptr;
}

// Returns how many records were handed to fn, including the one at which it answered false. The
// count does not show whether damage cut the walk short; FDamage does. Values must be taken from
// the record inside fn, as its page may be gone afterwards.
std::uint64_t TDatabase::ForEachRecord(const TTable& table, const std::function<bool(const TRecord&)>& fn) const {
    // One mark per page, page 0 included. The cap bounds the memory for very large files.
    std::vector<bool> seen(static_cast<std::size_t>(std::min<std::uint64_t>(FHeader.pages + 1, 1u << 30)));
    std::uint64_t n = 0;
    Walk(table.fdp, table.objid, 0, seen, [&](const TPage& page, const TEntry& e) {
        if (page.flags & (kPageIndex | kPageLongValue)) {
            // All such entries share page number 0, so together they add at most one to the count.
            CountPage(&TDamage::foreignPages, 0);
            return true;
        }
        ++n;
        return fn(TRecord(*this, table, e.data));
    });
    return n;
}

std::optional<std::vector<std::uint8_t>> TDatabase::LongValue(const TTable& table,
                                                              std::span<const std::uint8_t> lid) const {
    // Goes down one path of the tree to the id's first leaf, then along the next links, collects
    // the segments and joins them. A failure after this point also counts as a bad value.
    if (table.lvFdp == 0 || (lid.size() != 4 && lid.size() != 8)) {
        ++FDamage.badValues;
        return std::nullopt;
    }
    // The tree's keys are the id in reverse byte order, then each segment's offset (big-endian).
    std::vector<std::uint8_t> prefix(lid.rbegin(), lid.rend());
    // Bytes compare as unsigned and a shorter key precedes its extensions, so the header entry,
    // whose key is the id alone, comes before its segments.
    const auto less = [](std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    };
    std::vector<bool> seen(static_cast<std::size_t>(std::min<std::uint64_t>(FHeader.pages + 1, 1u << 30)));
    // Down to the leaf that may hold the first key not below the prefix.
    std::uint32_t pgno = table.lvFdp;
    std::shared_ptr<const TPage> page;
    TEntry e;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth || pgno >= seen.size() || seen[pgno]) {
            ++FDamage.loops;
            ++FDamage.badValues;
            return std::nullopt;
        }
        seen[pgno] = true;
        page = Page(pgno);
        if (!page || page->objid != table.lvObjid) {
            if (page)
                CountPage(&TDamage::foreignPages, pgno);
            ++FDamage.badValues;
            return std::nullopt;
        }
        if (page->flags & kPageLeaf)
            break;
        std::uint32_t child = 0;
        for (std::size_t t = 1; t < page->tagCount; ++t) {
            if (!Entry(*page, t, e, true) || e.data.size() < 4)
                continue;
            child = le32(e.data.data() + e.data.size() - 4);
            // A branch key bounds its child from above: with keys 05, 09 and 0C, prefix 07 leads
            // to the second child. If no key reaches the prefix, the last child stands.
            if (!less(e.key, prefix))
                break;
        }
        if (child == 0) {
            ++FDamage.badValues;
            return std::nullopt;
        }
        pgno = child;
    }
    // Along the leaves, gathering the header and the segments.
    std::optional<std::uint32_t> total;
    std::vector<std::pair<std::uint32_t, std::span<const std::uint8_t>>> segments;
    std::vector<std::shared_ptr<const TPage>> keep;
    bool past = false;
    while (page && !past) {
        // The segments are views into these pages. Without this list a cache clear during the loop
        // would leave them pointing at freed memory.
        keep.push_back(page);
        for (std::size_t t = 1; t < page->tagCount && !past; ++t) {
            if (!Entry(*page, t, e, true) || (e.tagFlags & kTagDefunct))
                continue;
            const bool prefixed =
                e.key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), e.key.begin());
            if (!prefixed) {
                // Smaller keys belong to earlier ids and are passed over; the first larger one
                // shows that this id has ended.
                past = !less(e.key, prefix);
                continue;
            }
            if (e.key.size() == prefix.size()) {
                // The value's full size is the second 32-bit word of the header entry.
                if (e.data.size() >= 8)
                    total = le32(e.data.data() + 4);
            } else if (e.key.size() == prefix.size() + 4) {
                const std::uint8_t* k = e.key.data() + prefix.size();
                segments.emplace_back((std::uint32_t{k[0]} << 24) | (k[1] << 16) | (k[2] << 8) | k[3], e.data);
            }
        }
        // Uses the marks from the descent, so a next link back to a visited page ends the loop.
        if (past || page->next == 0 || page->next >= seen.size() || seen[page->next])
            break;
        seen[page->next] = true;
        page = Page(page->next);
        // Gathering stops at a foreign neighbour; if segments are then lacking, the length test in
        // assemble notices it.
        if (page && (page->objid != table.lvObjid || !(page->flags & kPageLeaf)))
            page = nullptr;
    }
    // The size comes from the file, so it is limited before a buffer of that size is made.
    if (!total || *total > kMaxValueBytes) {
        ++FDamage.badValues;
        return std::nullopt;
    }
    std::sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Segments follow each other at their offsets. Newer engines compress each segment on
    // its own (Xpress, lead byte 0x18); then the offsets count uncompressed bytes.
    const auto assemble = [&](bool inflate, std::vector<std::uint8_t>& out) {
        out.clear();
        std::vector<std::uint8_t> one;
        for (const auto& [off, data] : segments) {
            // Each segment must start where the last one ended: after 4000 bytes the next offset
            // has to be 4000. A gap or a duplicate offset fails here.
            if (off != out.size() || out.size() > *total)
                return false;
            if (inflate && !data.empty() && (data[0] >> 3) == 3) {
                if (!Decompress(data, one, nullptr))
                    return false;
                out.insert(out.end(), one.begin(), one.end());
            } else {
                out.insert(out.end(), data.begin(), data.end());
            }
        }
        return out.size() >= *total;
    };
    std::vector<std::uint8_t> out;
    // Plain joining goes first because an uncompressed segment may happen to begin with 0x18.
    // Compressed ones give themselves away by length: a single segment of 300 bytes cannot fill a
    // total of 1000.
    if (!assemble(false, out) && !assemble(true, out)) {
        ++FDamage.badValues;
        return std::nullopt;
    }
    out.resize(*total);
    return out;
}

// ---- records ----

TRecord::TSlice TRecord::Find(const TColumn& column) const {
    // A record starts with its highest fixed id, its highest variable id and the offset of the
    // variable part. Ids 1 to 127 are fixed, 128 to 255 variable, higher ones tagged. NULL, not
    // stored and malformed all come back as not found.
    TSlice s;
    const auto d = FData;
    if (d.size() < 4)
        return s;
    const std::uint32_t lastFixed = d[0], lastVar = d[1];
    const std::size_t varOff = le16(&d[2]);
    if (varOff < 4 || varOff > d.size())
        return s;
    const std::uint32_t id = column.id;
    if (id == 0)
        return s;
    if (id < 128) {
        if (id > lastFixed || id >= FTable.fixedOffsets.size())
            return s;
        const std::size_t off = FTable.fixedOffsets[id];
        // One NULL bit per fixed column, just before the variable part. With 12 columns that is 2
        // bytes, and column 10 is bit 1 of the second. Column data must therefore end before the
        // bitmap.
        const std::size_t bitmap = (lastFixed + 7) / 8;
        if (off == 0 || varOff < 4 + bitmap || off + column.size > varOff - bitmap)
            return s;
        if (d[varOff - bitmap + (id - 1) / 8] & (1u << ((id - 1) % 8)))
            return s; // NULL
        s.data = d.subspan(off, column.size);
        s.found = true;
        return s;
    }
    // A highest id of 127 means no variable columns; 130 means three, for 128 to 130.
    const std::size_t nVar = lastVar >= 128 ? lastVar - 127 : 0;
    const std::size_t varData = varOff + 2 * nVar;
    if (varData > d.size())
        return s;
    if (id < 256) {
        if (id > lastVar)
            return s;
        const std::size_t i = id - 128;
        const std::uint16_t e = le16(&d[varOff + 2 * i]);
        if (e & 0x8000)
            return s;
        const std::size_t end = e & 0x7FFF;
        // The array stores only ends, so a value starts where the one before it ended: ends 4 and
        // 9 put column 129 at bytes 4 to 8. The mask matters because a NULL column's end still
        // serves the next one.
        const std::size_t start = i == 0 ? 0 : le16(&d[varOff + 2 * (i - 1)]) & 0x7FFF;
        if (start > end || varData + end > d.size())
            return s;
        s.data = d.subspan(varData + start, end - start);
        s.found = true;
        return s;
    }
    const std::size_t tagStart = varData + (nVar ? le16(&d[varOff + 2 * (nVar - 1)]) & 0x7FFF : 0);
    if (tagStart + 4 > d.size())
        return s;
    const auto tagged = d.subspan(tagStart);
    const bool large = FDb.LargePages();
    const std::uint16_t mask = large ? 0x7FFF : 0x3FFF;
    // Offsets count from the start of the index, and the first value follows right after it. Its
    // offset therefore gives the index length: 12 means three entries of 4 bytes.
    const std::size_t count = std::min<std::size_t>((le16(&tagged[2]) & mask) / 4, tagged.size() / 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t tid = le16(&tagged[4 * i]);
        if (tid < id)
            continue;
        // The entries are in id order, so a higher id means that the column is not stored.
        if (tid > id)
            break;
        const std::uint16_t raw = le16(&tagged[4 * i + 2]);
        const std::size_t off = raw & mask;
        // A value ends where the next begins; the last one runs to the end of the record.
        const std::size_t end = i + 1 < count ? le16(&tagged[4 * i + 6]) & mask : tagged.size();
        if (off > end || end > tagged.size())
            return s;
        s.data = tagged.subspan(off, end - off);
        // Large pages give each non-empty value a leading flag byte; smaller ones mark its
        // presence with bit 14 of the offset.
        if ((large || (raw & 0x4000)) && !s.data.empty()) {
            s.flags = s.data[0];
            s.data = s.data.subspan(1);
        }
        s.found = true;
        return s;
    }
    return s;
}

std::optional<std::vector<std::uint8_t>> TRecord::Resolve(const TColumn& column, bool* narrow) const {
    const TSlice s = Find(column);
    if (!s.found)
        return std::nullopt;
    std::span<const std::uint8_t> v = s.data;
    std::vector<std::uint8_t> held;
    // Must be tested before the multi-value forms, since the bytes are then an id and not values
    // to be cut apart.
    if (s.flags & kValLong) {
        auto lv = FDb.LongValue(FTable, v);
        if (!lv)
            return std::nullopt;
        held = std::move(*lv);
        v = held;
    } else if ((s.flags & kValMulti) && (s.flags & kValSizedMulti)) {
        // The first value's size in one byte, then the values.
        if (v.empty() || 1u + v[0] > v.size()) {
            ++FDb.FDamage.badValues;
            return std::nullopt;
        }
        // Of several values only the first is returned. All also gives the rest.
        v = v.subspan(1, v[0]);
    } else if (s.flags & kValMulti) {
        if (v.size() < 2) {
            ++FDb.FDamage.badValues;
            return std::nullopt;
        }
        const std::size_t first = le16(&v[0]) & 0x7FFF;
        // The first offset equals the length of the offset table, so 4 or more means that a second
        // entry exists and bounds the first value. Offsets 4 and 9 give bytes 4 to 8.
        const std::size_t end = first >= 4 && v.size() >= 4 ? le16(&v[2]) & 0x7FFF : v.size();
        if (first > end || end > v.size()) {
            ++FDb.FDamage.badValues;
            return std::nullopt;
        }
        v = v.subspan(first, end - first);
    }
    if (s.flags & kValCompressed) {
        std::vector<std::uint8_t> out;
        if (!FDb.Decompress(v, out, narrow)) {
            ++FDb.FDamage.badValues;
            return std::nullopt;
        }
        return out;
    }
    // The pointer test covers a long value of length zero. Other values still lie in the page and
    // are copied below, so that the result outlives the record.
    if (!held.empty() || v.data() == held.data())
        return held;
    return std::vector<std::uint8_t>(v.begin(), v.end());
}

std::optional<std::vector<std::uint8_t>> TRecord::Bytes(const TColumn& column) const {
    return Resolve(column, nullptr);
}

std::vector<std::vector<std::uint8_t>> TRecord::All(const TColumn& column) const {
    std::vector<std::vector<std::uint8_t>> all;
    const TSlice s = Find(column);
    if (!s.found)
        return all;
    // A long value counts as one value here, whatever its multi flag says.
    if (!(s.flags & kValMulti) || (s.flags & kValLong)) {
        if (auto v = Bytes(column))
            all.push_back(std::move(*v));
        return all;
    }
    const auto v = s.data;
    if (s.flags & kValSizedMulti) {
        if (!v.empty() && 1u + v[0] <= v.size()) {
            all.emplace_back(v.begin() + 1, v.begin() + 1 + v[0]);
            all.emplace_back(v.begin() + 1 + v[0], v.end());
        }
        return all;
    }
    if (v.size() < 2)
        return all;
    // The table holds 2 bytes per value and ends where the first value starts, so a first offset
    // of 6 means three values.
    const std::size_t n = (le16(&v[0]) & 0x7FFF) / 2;
    for (std::size_t i = 0; i < n && 2 * i + 2 <= v.size(); ++i) {
        const std::size_t a = le16(&v[2 * i]) & 0x7FFF;
        const std::size_t b = i + 1 < n && 2 * i + 4 <= v.size() ? le16(&v[2 * i + 2]) & 0x7FFF : v.size();
        // Stops at the first bad offset but keeps the values already gathered.
        if (a > b || b > v.size())
            break;
        std::vector<std::uint8_t> one(v.begin() + static_cast<std::ptrdiff_t>(a),
                                      v.begin() + static_cast<std::ptrdiff_t>(b));
        if (i == 0 && (s.flags & kValCompressed)) {
            std::vector<std::uint8_t> out;
            // If this fails, the value stays in the list as stored, so the positions of the others
            // do not change.
            if (FDb.Decompress(one, out, nullptr))
                one = std::move(out);
        }
        all.push_back(std::move(one));
    }
    return all;
}

std::optional<std::string> TRecord::Text(const TColumn& column) const {
    bool narrow = false;
    const auto b = Resolve(column, &narrow);
    if (!b)
        return std::nullopt;
    std::u16string u;
    // A 7-bit compressed value is already 8-bit text despite the column's code page, and an odd
    // length cannot be UTF-16; both take the other branch.
    if (column.codepage == 1200 && !narrow && b->size() % 2 == 0) {
        u.reserve(b->size() / 2);
        for (std::size_t i = 0; i + 1 < b->size(); i += 2)
            u.push_back(static_cast<char16_t>((*b)[i] | ((*b)[i + 1] << 8)));
    } else {
        // 8-bit text ends at its first NUL (some builds keep UTF-16 in such columns).
        u.reserve(b->size());
        for (std::uint8_t c : *b) {
            if (c == 0)
                break;
            // Byte 0x80 becomes 0x20AC, the euro sign; without the table it would be a control
            // character.
            u.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
        }
    }
    while (!u.empty() && u.back() == 0)
        u.pop_back();
    return Utf16ToUtf8(u);
}

// Reads up to 8 bytes as little-endian, starting from the highest: 34 12 gives 0x1234. Nothing is
// sign-extended, so a two-byte FF FF is 65535.
std::optional<std::uint64_t> TRecord::Unsigned(const TColumn& column) const {
    const auto b = Resolve(column, nullptr);
    if (!b || b->empty() || b->size() > 8)
        return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = b->size(); i-- > 0;)
        v = (v << 8) | (*b)[i];
    // A bit column may store true as any non-zero byte, such as 0xFF; callers get 1.
    if (column.type == kColBit)
        return v ? 1 : 0;
    return v;
}

} // namespace orv::search::ese
