/*
 * Assembles thumbnail cache records, whole caches and index files in memory, with little-endian
 * fields at positions that depend on the version. BuildFullCache puts each record, the closing
 * free record and those hidden inside it through BuildFullRecord, then fills in the header offsets
 * once the sizes are known. BuildIdx works on its own as a hash table with linear probing; its
 * record offsets come from the caller, who can take them from BuildFullCache.
 */
#include "FormatWriter.h"

#include "ThumbFormat.h"

#include <algorithm>
#include <stdexcept>

namespace orv::test {

namespace {

void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void set64(Bytes& b, std::size_t at, std::uint64_t v) {
    set32(b, at, static_cast<std::uint32_t>(v));
    set32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
void setSig(Bytes& b, std::size_t at, const char* sig) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sig[i]);
}

} // namespace

std::uint32_t FullHeaderSize(std::uint32_t version) { return version == 21 ? 48 : 56; }

// Lays out header, identifier, padding, data and slack in that order, and the stored size covers
// all five. In version 21, a four-character identifier, 2 bytes of padding and 10 of data put the
// data at 48 + 8 + 2 = 58 and make 68 bytes.
Bytes BuildFullRecord(std::uint32_t version, const TFullRecord& r) {
    const std::uint32_t h = FullHeaderSize(version);
    const auto idBytes = static_cast<std::uint32_t>(r.identifier.size() * 2);
    const auto total = static_cast<std::uint32_t>(h + idBytes + r.padding + r.data.size() + r.slack);
    Bytes b(total, 0);
    setSig(b, 0, "CMMM");
    set32(b, 4, total);
    set64(b, 8, r.hash);
    // Field positions per version: identifier size, padding, data size, checksums.
    std::size_t idAt = 16, padAt = 20, dataAt = 24, dataCrcAt = 40, headCrcAt = 48;
    // Version 20 has eight bytes of extension at 16, which move the three size fields up by 8;
    // units after the fourth are dropped. Version 21 has neither extension nor dimensions, so its
    // checksums sit 8 bytes lower.
    if (version == 20) {
        for (std::size_t i = 0; i < r.extension.size() && i < 4; ++i) {
            b[16 + 2 * i] = static_cast<std::uint8_t>(r.extension[i]);
            b[17 + 2 * i] = static_cast<std::uint8_t>(r.extension[i] >> 8);
        }
        idAt = 24, padAt = 28, dataAt = 32;
    } else if (version == 21) {
        dataCrcAt = 32, headCrcAt = 40;
    } else {
        set32(b, 28, r.width.value_or(0));
        set32(b, 32, r.height.value_or(0));
    }
    set32(b, idAt, idBytes);
    set32(b, padAt, r.padding);
    set32(b, dataAt, static_cast<std::uint32_t>(r.data.size()));
    for (std::size_t i = 0; i < r.identifier.size(); ++i) {
        b[h + 2 * i] = static_cast<std::uint8_t>(r.identifier[i]);
        b[h + 2 * i + 1] = static_cast<std::uint8_t>(r.identifier[i] >> 8);
    }
    std::copy(r.data.begin(), r.data.end(), b.begin() + h + idBytes + r.padding);
    // Must come before the header checksum, which covers everything ahead of itself, this field
    // included. A record with a bad data checksum thus still has a good header checksum. Flipping
    // one bit makes a checksum certain to be wrong.
    set64(b, dataCrcAt, fmt::DataChecksum(r.data) ^ (r.badDataChecksum ? 1 : 0));
    set64(b, headCrcAt, fmt::Crc64({b.data(), headCrcAt}) ^ (r.badHeaderChecksum ? 1 : 0));
    return b;
}

Bytes BuildFullCache(const TFullCache& cache, std::vector<std::size_t>* recordOffsets) {
    Bytes out(24, 0);
    setSig(out, 0, "CMMM");
    set32(out, 4, cache.version);
    set32(out, 8, cache.cacheType);
    std::vector<std::size_t> offsets;
    for (const auto& r : cache.records) {
        offsets.push_back(out.size());
        const Bytes rec = BuildFullRecord(cache.version, r);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    // Goes into the header even when no free record is written; it is then the end of the file.
    const auto freeAt = static_cast<std::uint32_t>(out.size());
    if (cache.freeSpan > 0) {
        offsets.push_back(freeAt);
        TFullRecord free;
        // freeSpan must be at least the header size, or this unsigned subtraction wraps. The
        // default 4096 leaves 4040 bytes of slack in version 32.
        free.slack = cache.freeSpan - FullHeaderSize(cache.version);
        Bytes rec = BuildFullRecord(cache.version, free);
        // Hidden records overwrite slack only, so the free record's header checksum stays valid,
        // and a reader stepping by record size passes over them. Their offsets are not reported,
        // and a later one may overwrite an earlier one.
        for (const auto& [at, hidden] : cache.hidden) {
            const Bytes inner = BuildFullRecord(cache.version, hidden);
            if (at < FullHeaderSize(cache.version) || at + inner.size() > rec.size())
                throw std::invalid_argument("hidden record outside the free record's body");
            std::copy(inner.begin(), inner.end(), rec.begin() + at);
        }
        out.insert(out.end(), rec.begin(), rec.end());
    }
    // Versions before 30 keep both offsets four bytes lower and add a record count, which leaves
    // out the free record.
    if (cache.version >= 30) {
        set32(out, 16, 24);
        set32(out, 20, freeAt);
    } else {
        set32(out, 12, 24);
        set32(out, 16, freeAt);
        set32(out, 20, static_cast<std::uint32_t>(cache.records.size()));
    }
    if (recordOffsets)
        *recordOffsets = offsets;
    return out;
}

// total must not be zero and must leave a free slot for each entry, or the probing below never
// ends. Throws std::invalid_argument for an unknown version.
Bytes BuildIdx(std::uint32_t version, std::uint32_t total, const std::vector<TIdxSlotSpec>& slots) {
    std::uint32_t header = 24, slotSize = 32, flagsAt = 8, offsetsAt = 12;
    const char* sigAt0 = "IMMM";
    switch (version) {
    case 20: slotSize = 40, flagsAt = 16, offsetsAt = 20; break;
    case 21: break;
    case 30: header = 0x68, slotSize = 56, offsetsAt = 16; break;
    case 31: header = 0x78, slotSize = 64, offsetsAt = 16; break;
    case 32: header = 0x90, slotSize = 72, offsetsAt = 16; break;
    default: throw std::invalid_argument("no index layout for this version");
    }
    Bytes b(header + std::size_t{total} * slotSize, 0);
    if (version >= 30) {
        setSig(b, 4, sigAt0);
        set32(b, 8, version);
        set32(b, 0x14, static_cast<std::uint32_t>(slots.size()));
        set32(b, 0x18, total);
    } else {
        setSig(b, 0, sigAt0);
        set32(b, 4, version);
        set32(b, 12, static_cast<std::uint32_t>(slots.size()));
        set32(b, 16, total);
    }
    const std::uint32_t types = version >= 32 ? 14 : version == 31 ? 11 : version == 30 ? 9 : 5;
    for (const auto& s : slots) {
        // A slot counts as taken when its hash is not zero, so an entry with hash 0 leaves its
        // slot open to later ones.
        auto used = [&](std::uint32_t k) {
            const std::size_t at = header + std::size_t{k} * slotSize;
            return std::any_of(b.begin() + static_cast<std::ptrdiff_t>(at),
                               b.begin() + static_cast<std::ptrdiff_t>(at + 8), [](std::uint8_t x) { return x != 0; });
        };
        // With 8 slots, hashes 3 and 11 both start at slot 3; the second moves on to 4. Past the
        // last slot the search continues at 0.
        std::uint32_t i = static_cast<std::uint32_t>(s.hash % total);
        while (used(i))
            i = (i + 1) % total;
        const std::size_t at = header + std::size_t{i} * slotSize;
        set64(b, at, s.hash);
        set32(b, at + flagsAt, s.flags);
        if (version == 32 && s.noImage)
            set32(b, at + 12, 0x80000000u);
        // A cache type without a record is marked by 0 from version 30 on and by 0xFFFFFFFF
        // before. Slots that no entry takes stay all zero in every version.
        for (std::uint32_t t = 0; t < types; ++t)
            set32(b, at + offsetsAt + 4 * t, version >= 30 ? 0 : 0xFFFFFFFFu);
        // Types must be below the count above. In version 32 the 14 offsets end at 16 + 56 = 72,
        // the slot size, so a larger type would write into the next slot.
        for (const auto& [type, offset] : s.offsets)
            set32(b, at + offsetsAt + 4 * type, offset);
    }
    return b;
}

} // namespace orv::test
