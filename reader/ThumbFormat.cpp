/*
 * Parses cache file headers, record headers and index files from byte spans, and computes both
 * record checksums. A version number first selects a layout, a table of byte positions, and one
 * shared parser then reads through it, so most version differences lie in data rather than in
 * code. Multi-byte values go through Le32 and Le64, which check no bounds: the parsers compare the
 * span with the layout before reading. Both checksums rest on Crc64, which picks between a table
 * and a carry-less multiply path with equal results.
 */
#include "ThumbFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace orv::fmt {

// Each byte is widened before its shift, as a plain int would run into the sign bit at p[3] << 24.
// Works at odd addresses and on either byte order: 18 00 00 00 gives 24.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32; }

bool HasSignature(ByteSpan bytes, std::size_t at, const std::array<std::uint8_t, 4>& sig) {
    return bytes.size() >= at + sig.size() && std::memcmp(bytes.data() + at, sig.data(), sig.size()) == 0;
}

bool IsSupportedVersion(std::uint32_t version) {
    switch (version) {
    case kVersionVista:
    case kVersionWin7:
    case kVersionWin8:
    case kVersionWin81:
    case kVersionWin10: return true;
    default: return false;
    }
}

const char* VersionWindowsName(std::uint32_t version) {
    switch (version) {
    case kVersionVista: return "Windows Vista";
    case kVersionWin7: return "Windows 7";
    case kVersionWin8Pre26:
    case kVersionWin8Pre28: return "Windows 8 (Vorabversion)";
    case kVersionWin8: return "Windows 8";
    case kVersionWin81: return "Windows 8.1";
    case kVersionWin10: return "Windows 10/11";
    default: return "";
    }
}

// ---- cache file header --------------------------------------------------------------

std::optional<TFileHeaderLayout> FileHeaderLayout(std::uint32_t version) {
    // std::nullopt marks a field the version does not store; ParseFileHeader passes it on as an
    // empty value.
    switch (version) {
    case kVersionVista:
    case kVersionWin7:
    case kVersionWin8Pre26: return TFileHeaderLayout{24, 8, 12, 16, 20};
    case kVersionWin8Pre28: return TFileHeaderLayout{28, 8, 16, 20, 24};
    case kVersionWin8:
    case kVersionWin81:
    case kVersionWin10: return TFileHeaderLayout{24, 8, 16, 20, std::nullopt};
    default: return std::nullopt;
    }
}

std::uint64_t TFileHeader::WalkStart(std::uint64_t fileSize) const {
    // A first-record offset counts only if it does not fall inside the header and lies within the
    // file. With a 24-byte header and 1000 bytes, 100 is used, while 0 and 5000 both give 24.
    if (firstRecord && *firstRecord >= headerSize && *firstRecord < fileSize)
        return *firstRecord;
    return headerSize;
}

std::optional<TFileHeader> ParseFileHeader(ByteSpan head) {
    if (!HasSignature(head, kSignatureOffset, kCacheSignature) || head.size() < kVersionOffset + 4)
        return std::nullopt;
    const std::uint32_t version = Le32(head.data() + kVersionOffset);
    const auto layout = FileHeaderLayout(version);
    if (!layout || head.size() < layout->size)
        return std::nullopt;
    auto field = [&](const std::optional<std::uint32_t>& at) -> std::optional<std::uint32_t> {
        if (!at)
            return std::nullopt;
        return Le32(head.data() + *at);
    };
    TFileHeader h;
    h.version = version;
    h.headerSize = layout->size;
    h.cacheType = Le32(head.data() + layout->cacheType);
    h.firstRecord = field(layout->firstRecord);
    h.availableRecord = field(layout->availableRecord);
    h.recordCount = field(layout->recordCount);
    return h;
}

namespace {

// A name's place in its array is the cache type number, so the order must stay. For Windows 8 and
// later the array's length also sets how many offsets an index slot holds (see IdxLayout), so
// adding a name changes what ParseIdx reads.
constexpr const char* kTypesV21[] = {"32", "96", "256", "1024", "sr"};
constexpr const char* kTypesV30[] = {"16", "32", "48", "96", "256", "1024", "sr", "wide", "exif"};
constexpr const char* kTypesV31[] = {"16",   "32", "48",   "96",   "256",           "1024",
                                     "1600", "sr", "wide", "exif", "wide_alternate"};
constexpr const char* kTypesV32[] = {
    "16",           "32", "48", "96", "256", "768", "1280", "1920", "2560", "sr", "wide", "exif", "wide_alternate",
    "custom_stream"};

std::span<const char* const> typeNames(std::uint32_t version) {
    switch (version) {
    case kVersionVista:
    case kVersionWin7: return kTypesV21;
    case kVersionWin8Pre26:
    case kVersionWin8Pre28:
    case kVersionWin8: return kTypesV30;
    case kVersionWin81: return kTypesV31;
    case kVersionWin10: return kTypesV32;
    default: return {};
    }
}

} // namespace

std::optional<std::string> CacheTypeName(std::uint32_t version, std::uint32_t cacheType) {
    const auto names = typeNames(version);
    if (cacheType >= names.size())
        return std::nullopt;
    return std::string(names[cacheType]);
}

std::uint32_t CacheTypeCount(std::uint32_t version) { return static_cast<std::uint32_t>(typeNames(version).size()); }

// ---- record header ------------------------------------------------------------------

namespace {

constexpr TRecordLayout kRecordV20{56, 4, 8, 16, 24, 28, 32, std::nullopt, std::nullopt, 36, 40, 48};
constexpr TRecordLayout kRecordV21{48, 4, 8, std::nullopt, 16, 20, 24, std::nullopt, std::nullopt, 28, 32, 40};
constexpr TRecordLayout kRecordV30{56, 4, 8, std::nullopt, 16, 20, 24, 28, 32, 36, 40, 48};

} // namespace

std::optional<TRecordLayout> RecordLayout(std::uint32_t version) {
    switch (version) {
    case kVersionVista: return kRecordV20;
    case kVersionWin7: return kRecordV21;
    case kVersionWin8:
    case kVersionWin81:
    case kVersionWin10: return kRecordV30;
    default: return std::nullopt;
    }
}

// Answers for every version, known or not, and returns a reference to a constant, so a caller may
// keep its address, as forceLayout needs.
const TRecordLayout& SeedRecordLayout(std::uint32_t version) {
    return version == kVersionWin7 ? kRecordV21 : kRecordV30;
}

std::optional<TRecordHeader> ParseRecordHeader(ByteSpan rec, const TRecordLayout& layout) {
    if (rec.size() < layout.headerSize || !HasSignature(rec, 0, kCacheSignature))
        return std::nullopt;
    const std::uint8_t* p = rec.data();
    TRecordHeader h;
    h.entrySize = Le32(p + layout.entrySize);
    h.hash = Le64(p + layout.hash);
    if (layout.extension) {
        for (std::uint32_t i = 0; i < kExtensionBytes; i += 2) {
            const auto c = static_cast<char16_t>(p[*layout.extension + i] | p[*layout.extension + i + 1] << 8);
            if (c == 0)
                break;
            h.extension.push_back(c);
        }
    }
    h.identifierSize = Le32(p + layout.identifierSize);
    h.paddingSize = Le32(p + layout.paddingSize);
    h.dataSize = Le32(p + layout.dataSize);
    if (layout.width)
        h.width = Le32(p + *layout.width);
    if (layout.height)
        h.height = Le32(p + *layout.height);
    h.unknown = Le32(p + layout.unknown);
    h.dataChecksum = Le64(p + layout.dataChecksum);
    h.headerChecksum = Le64(p + layout.headerChecksum);
    return h;
}

// ---- checksums ----------------------------------------------------------------------

namespace {

constexpr std::uint64_t kCrc64ReflectedPoly = 0x92C64265D32139A4ull;

// Eight tables: eight bytes per step (slicing-by-8), the same CRC as one byte at a time.
using TCrcTables = std::array<std::array<std::uint64_t, 256>, 8>;

// Table 0 holds the CRC of each single byte. Table k holds it for that byte followed by k zero
// bytes, got by running one more zero byte through the entry of table k - 1.
constexpr TCrcTables makeCrcTables() {
    TCrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint64_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kCrc64ReflectedPoly : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr TCrcTables kCrcTables = makeCrcTables();

// Starts from crc and inverts nothing at either end, so the result for one piece can be passed as
// crc for the next; DataChecksum and crc64Clmul depend on that.
std::uint64_t crc64Table(const std::uint8_t* p, std::size_t n, std::uint64_t crc) {
    // The table index of the byte at bit position shift (a 32-bit size_t must not narrow).
    const auto at = [](std::uint64_t v, int shift) { return static_cast<std::size_t>((v >> shift) & 0xFF); };
    for (; n >= 8; n -= 8, p += 8) {
        crc ^= Le64(p);
        // The first byte in memory sits lowest and still has seven bytes to pass, hence table 7;
        // the eighth has none and takes table 0.
        crc = kCrcTables[7][at(crc, 0)] ^ kCrcTables[6][at(crc, 8)] ^ kCrcTables[5][at(crc, 16)] ^
              kCrcTables[4][at(crc, 24)] ^ kCrcTables[3][at(crc, 32)] ^ kCrcTables[2][at(crc, 40)] ^
              kCrcTables[1][at(crc, 48)] ^ kCrcTables[0][at(crc, 56)];
    }
    for (; n > 0; --n, ++p)
        crc = kCrcTables[0][at(crc ^ *p, 0)] ^ (crc >> 8);
    return crc;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ORV_CRC64_CLMUL 1

// x^k mod P, bit-reflected as the register holds it.
constexpr std::uint64_t xPowModP(unsigned k) {
    std::uint64_t r = std::uint64_t{1} << 63; // x^0
    // Each step multiplies by x. In reflected form that is a right shift, and a bit falling out at
    // the bottom is x^64, replaced by the polynomial.
    for (unsigned i = 0; i < k; ++i)
        r = (r & 1) ? (r >> 1) ^ kCrc64ReflectedPoly : r >> 1;
    return r;
}

// Folding 128 bits forward by D bits multiplies the high-degree half (low quadword) by
// x^(D+64) and the other by x^D; a reflected carry-less product carries one factor x
// already, hence the exponents one lower.
constexpr std::uint64_t kFold512Lo = xPowModP(512 + 63), kFold512Hi = xPowModP(512 - 1);
constexpr std::uint64_t kFold128Lo = xPowModP(128 + 63), kFold128Hi = xPowModP(128 - 1);

// One 16-byte block at least; the record headers (40 and 48 bytes) take this path too.
constexpr std::size_t kClmulFrom = 16;

// Lets these functions use the instructions even where the build does not enable them. A CPU
// lacking them would fault inside, so Crc64 asks Crc64HasClmul first.
#define ORV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

ORV_CLMUL_TARGET inline __m128i load(const std::uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// Selector 0x00 multiplies the low halves and 0x11 the high ones, so each constant must sit in the
// same half as its factor.
ORV_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Needs n >= 16, since the first block is loaded unchecked. For 100 bytes, 64 fill the four lanes,
// two more blocks of 16 are folded in, and the last 4 go to the table.
ORV_CLMUL_TARGET std::uint64_t crc64Clmul(const std::uint8_t* p, std::size_t n, std::uint64_t crc) {
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));

    // The start value enters with the first eight bytes.
    const __m128i start = _mm_set_epi64x(0, static_cast<long long>(crc));
    __m128i x;
    if (n >= 64) {
        // Four lanes 64 bytes apart keep the multiplier busy.
        __m128i x0 = _mm_xor_si128(load(p), start);
        __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
        p += 64;
        n -= 64;
        for (; n >= 64; n -= 64, p += 64) {
            x0 = _mm_xor_si128(fold(x0, k512), load(p));
            x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
            x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
            x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
        }
        x = _mm_xor_si128(fold(x0, k128), x1);
        x = _mm_xor_si128(fold(x, k128), x2);
        x = _mm_xor_si128(fold(x, k128), x3);
    } else {
        x = _mm_xor_si128(load(p), start);
        p += 16;
        n -= 16;
    }
    for (; n >= 16; n -= 16, p += 16)
        x = _mm_xor_si128(fold(x, k128), load(p));
    // What is left is the CRC (zero start) of these 16 bytes, then of the tail.
    alignas(16) std::uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    // The start value already went in with the first block, so this begins at 0; passing crc again
    // would count it twice.
    return crc64Table(p, n, crc64Table(last, sizeof last, 0));
}

bool cpuHasClmul() {
    // Fills the data __builtin_cpu_supports reads, which may not have happened yet if a checksum
    // is computed during static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
#endif

std::atomic<bool> gTableOnly{false};

} // namespace

bool Crc64HasClmul() {
#ifdef ORV_CRC64_CLMUL
    static const bool has = cpuHasClmul();
    return has;
#else
    return false;
#endif
}

void SetCrc64TableOnlyForTesting(bool tableOnly) { gTableOnly.store(tableOnly, std::memory_order_relaxed); }

std::uint64_t Crc64(ByteSpan data, std::uint64_t crc) {
#ifdef ORV_CRC64_CLMUL
    if (data.size() >= kClmulFrom && Crc64HasClmul() && !gTableOnly.load(std::memory_order_relaxed))
        return crc64Clmul(data.data(), data.size(), crc);
#endif
    return crc64Table(data.data(), data.size(), crc);
}

std::uint64_t HeaderChecksum(ByteSpan header, const TRecordLayout& layout) {
    // Covers the bytes before the stored checksum, whose position is therefore also the length: 48
    // of a 56-byte header. std::min keeps first() within a shorter span.
    return Crc64(header.first(std::min<std::size_t>(header.size(), layout.headerChecksum)));
}

// The head is checksummed in full; behind it one sample per stride counts. Both CRCs start at 0
// and are joined by XOR, while data no longer than the head gets a plain CRC.
std::uint64_t DataChecksum(ByteSpan data) {
    if (data.size() <= kDataChecksumHead)
        return Crc64(data, 0);
    const std::uint64_t head = Crc64(data.first(kDataChecksumHead), 0);
    // The samples gathered into runs: one CRC call per run rather than per four bytes.
    std::array<std::uint8_t, 1024> run;
    std::size_t filled = 0;
    std::uint64_t sampled = 0;
    for (std::size_t at = kDataChecksumHead; at < data.size(); at += kDataChecksumStride) {
        const std::size_t n = std::min(kDataChecksumSample, data.size() - at);
        // The run is flushed before a sample that would not fit; passing sampled back in continues
        // the same CRC, so the size of the run does not affect the result.
        if (filled + n > run.size()) {
            sampled = Crc64({run.data(), filled}, sampled);
            filled = 0;
        }
        std::memcpy(run.data() + filled, data.data() + at, n);
        filled += n;
    }
    return head ^ Crc64({run.data(), filled}, sampled);
}

// ---- index file ---------------------------------------------------------------------

std::optional<TIdxLayout> IdxLayout(std::uint32_t version) {
    // The member defaults are the Windows 7 layout, returned unchanged below; the other cases
    // override what differs, so editing a default can change them too.
    TIdxLayout l;
    switch (version) {
    case kVersionVista:
        l.slotSize = 40;
        l.slotFiletime = 8;
        l.slotFlags = 16;
        l.slotOffsets = 20;
        return l;
    case kVersionWin7: return l;
    case kVersionWin8:
    case kVersionWin81:
    case kVersionWin10:
        l.signature = 4;
        l.version = 8;
        l.slotsUsed = 0x14;
        l.slotsTotal = 0x18;
        l.slotFlags = 8;
        l.slotOffsets = 16;
        l.offsetCount = CacheTypeCount(version);
        if (version == kVersionWin8) {
            l.headerSize = 0x68;
            l.slotSize = 56;
        } else if (version == kVersionWin81) {
            l.headerSize = 0x78;
            l.slotSize = 64;
        } else {
            l.headerSize = 0x90;
            // 16 bytes, then 14 offsets of 4 bytes each: 72.
            l.slotSize = 72;
            l.slotNoImage = 12;
            l.cacheSizes = 0x1C;
            // Two arrays back to back, one word per cache type: with 14 types the second starts at
            // 28 + 56 = 84.
            l.cacheCounts = 0x1C + 4 * l.offsetCount;
        }
        return l;
    default: return std::nullopt;
    }
}

// Windows 10 keeps the height in the low 12 bits and the width above: 0x00100080 is 256 by 128.
// Windows 7 has the width in bits 19 to 30 and the height in bits 7 to 18, so the same size is
// 0x08004000, with bit 31 for no image. For other versions the slot stays as it was.
void DecodeIdxFlags(std::uint32_t version, TIdxSlot& slot) {
    if (version == kVersionWin10) {
        slot.width = slot.flags >> 12;
        slot.height = slot.flags & 0xFFF;
    } else if (version == kVersionWin7) {
        slot.width = (slot.flags >> 19) & 0xFFF;
        slot.height = (slot.flags >> 7) & 0xFFF;
        slot.noImage = (slot.flags & 0x80000000u) != 0;
    }
}

std::optional<TIdxFile> ParseIdx(ByteSpan file) {
    std::uint32_t version = 0;
    // The version lies behind the signature, which starts at 4 from Windows 8 on and at 0 before;
    // both places are tried, since the version is not known yet.
    if (HasSignature(file, 0, kIdxSignature) && file.size() >= 8)
        version = Le32(file.data() + 4);
    else if (HasSignature(file, 4, kIdxSignature) && file.size() >= 12)
        version = Le32(file.data() + 8);
    const auto layout = IdxLayout(version);
    // The signature is checked again at the layout's own position, which turns away a version that
    // was read at the other place. The size test covers the slot counts; later parts of the header
    // may still be missing.
    if (!layout || !HasSignature(file, layout->signature, kIdxSignature) ||
        file.size() < std::max<std::size_t>(layout->slotsTotal + 4, layout->cacheCounts ? *layout->cacheCounts : 0))
        return std::nullopt;
    TIdxFile idx;
    idx.version = version;
    idx.slotsUsed = Le32(file.data() + layout->slotsUsed);
    idx.slotsTotal = Le32(file.data() + layout->slotsTotal);
    auto words = [&](std::optional<std::uint32_t> at, std::vector<std::uint32_t>& out) {
        // An array that is not there whole is left empty.
        if (!at || file.size() < *at + 4ull * layout->offsetCount)
            return;
        for (std::uint32_t i = 0; i < layout->offsetCount; ++i)
            out.push_back(Le32(file.data() + *at + 4 * std::size_t{i}));
    };
    words(layout->cacheSizes, idx.cacheSizes);
    words(layout->cacheCounts, idx.cacheCounts);

    // The table fills the file's end; where that disagrees with the header's own length,
    // the header's length wins and the note says so.
    const std::uint64_t tableBytes = std::uint64_t{idx.slotsTotal} * layout->slotSize;
    idx.tableStart = layout->headerSize;
    if (file.size() < layout->headerSize) {
        idx.note = "Index endet vor der Tabelle";
        return idx;
    }
    if (tableBytes != file.size() - layout->headerSize)
        idx.note =
            "Tabellengröße passt nicht zur Dateigröße (" + std::to_string(idx.slotsTotal) + " Einträge laut Kopf)";
    // A slot cut off at the end is not read. With 72-byte slots, 1000 table bytes hold 13; if the
    // header says 20, 13 are walked.
    const std::uint64_t whole = (file.size() - idx.tableStart) / layout->slotSize;
    const std::uint64_t count = std::min<std::uint64_t>(whole, idx.slotsTotal);
    std::uint32_t used = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* p = file.data() + idx.tableStart + i * layout->slotSize;
        const std::uint64_t hash = Le64(p);
        // Hash 0 marks an unused slot. The others keep their table position in slot, so the
        // numbers in the result can have gaps.
        if (hash == 0)
            continue;
        ++used;
        TIdxSlot s;
        s.slot = static_cast<std::uint32_t>(i);
        s.hash = hash;
        s.flags = Le32(p + layout->slotFlags);
        if (layout->slotFiletime)
            s.filetime = Le64(p + *layout->slotFiletime);
        DecodeIdxFlags(version, s);
        // Only the Windows 10 layout has this word; Windows 7 got noImage from the flags above.
        if (layout->slotNoImage)
            s.noImage = (Le32(p + *layout->slotNoImage) & 0x80000000u) != 0;
        s.offsets.reserve(layout->offsetCount);
        for (std::uint32_t k = 0; k < layout->offsetCount; ++k)
            s.offsets.push_back(Le32(p + layout->slotOffsets + 4 * std::size_t{k}));
        idx.slots.push_back(std::move(s));
    }
    if (used != idx.slotsUsed) {
        if (!idx.note.empty())
            idx.note += "; ";
        idx.note +=
            std::to_string(used) + " belegte Einträge gefunden, " + std::to_string(idx.slotsUsed) + " laut Kopf";
    }
    return idx;
}

} // namespace orv::fmt
