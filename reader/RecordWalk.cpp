/*
 * Walks a cache from record to record, then searches the remaining bytes for further records.
 * WalkCache picks the record layout from the file header or from forceLayout and follows the chain
 * by adding each record's entrySize; TWalker::examine judges a record and tells whether that size
 * can be followed. Free records' bodies and the bytes past the chain are gathered as ranges, which
 * scan searches once the chain is done, so scanned records come last in the report. TWalker's
 * header buffer is shared state: whoever calls examine must first have filled it with the header
 * at the same position, signature checked.
 */
#include "RecordWalk.h"

#include "FileIO.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orv {

bool TSpanSource::Read(std::uint64_t pos, void* dst, std::size_t len) const {
    // Two steps, since pos + len could wrap. Zero bytes at the very end succeed.
    if (pos > FBytes.size() || len > FBytes.size() - pos)
        return false;
    if (len > 0)
        std::memcpy(dst, FBytes.data() + pos, len);
    return true;
}

// Works unit by unit, joining two bytes low byte first. A surrogate pair is copied whole: 3D D8 00
// DE becomes D83D DE00. A high surrogate without its partner costs only itself: 3D D8 41 00
// becomes FFFD and A, and the result is false. The text is filled in either way.
bool DecodeIdentifier(fmt::ByteSpan bytes, std::u16string& out) {
    constexpr char16_t kReplacement = 0xFFFD;
    out.clear();
    out.reserve(bytes.size() / 2 + 1);
    bool valid = bytes.size() % 2 == 0;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const auto c = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const auto d = static_cast<char16_t>(bytes[2 * i + 2] | bytes[2 * i + 3] << 8);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                out.push_back(c);
                out.push_back(d);
                ++i;
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back(kReplacement);
            valid = false;
            continue;
        }
        out.push_back(c);
    }
    if (bytes.size() % 2 != 0)
        out.push_back(kReplacement); // the odd last byte
    return valid;
}

namespace {

// Identifiers are short texts; a longer one is reported cut to this many bytes.
constexpr std::uint32_t kIdentifierReadLimit = 0x10000;
// The short file header every version starts with.
constexpr std::uint64_t ThumbShortHeaderSize = 24;
// At most this many records are reserved for ahead of the walk.
constexpr std::uint64_t kReserveLimit = sizeof(void*) >= 8 ? 1u << 20 : 1u << 16;
// The scan reads the file in pieces of this size.
constexpr std::size_t kScanChunk = 1 << 20;

struct TWalker {
    const TByteSource& src;
    const TWalkOptions& options;
    const fmt::TRecordLayout& layout;
    std::uint64_t size;
    std::vector<std::uint8_t> header = std::vector<std::uint8_t>(layout.headerSize);
    std::vector<std::uint8_t> buffer;

    // Reads the record at pos whose header bytes are in `header`, fills r, and tells
    // whether the chain can go on behind it.
    bool examine(std::uint64_t pos, TRecordInfo& r) {
        r.offset = pos;
        r.header = fmt::ParseRecordHeader(header, layout);
        r.headerChecksumComputed = fmt::HeaderChecksum(header, layout);
        const fmt::TRecordHeader& h = *r.header;
        if (!r.HeaderChecksumOk())
            r.notes.Add(TRecordNote::HeaderChecksumWrong);
        bool sane = true;
        // The walk advances by entrySize, so a size of 0 would hold it in place for good, and one
        // below the header size would land it inside this record's header.
        if (h.entrySize < layout.headerSize) {
            r.notes.Add(TRecordNote::EntrySizeBelowHeader);
            sane = false;
        } else if (h.entrySize > size - pos) {
            r.notes.Add(TRecordNote::EntryPastEnd);
            sane = false;
        }
        // Summed in 64 bits, as the 32-bit sizes together can exceed 32 bits.
        const std::uint64_t contents = std::uint64_t{layout.headerSize} + h.identifierSize + h.paddingSize + h.dataSize;
        if (sane && contents > h.entrySize) {
            r.notes.Add(TRecordNote::ContentsExceedEntry);
            sane = false;
        }
        if (h.identifierSize % 2 != 0)
            r.notes.Add(TRecordNote::OddIdentifierSize);

        const std::uint64_t idStart = pos + layout.headerSize;
        if (h.identifierSize > 0) {
            if (h.identifierSize > size - std::min(size, idStart)) {
                r.notes.Add(TRecordNote::IdentifierPastEnd);
            } else {
                // The size comes from the file and may be near 4 GiB; the cap bounds the
                // allocation. The limit is even, so the cut does not split a two-byte unit.
                const std::uint32_t take = std::min(h.identifierSize, kIdentifierReadLimit);
                std::vector<std::uint8_t> id(take);
                if (src.Read(idStart, id.data(), take)) {
                    r.identifierValid = DecodeIdentifier(id, r.identifier);
                    if (!r.identifierValid)
                        r.notes.Add(TRecordNote::IdentifierNotUtf16);
                    if (take < h.identifierSize)
                        r.notes.Add(TRecordNote::IdentifierCut);
                } else {
                    r.notes.Add(TRecordNote::IdentifierUnreadable);
                }
            }
        }

        // Header, identifier, padding, data in that order: a record at 24 with a 56-byte header,
        // 32 identifier bytes and 2 of padding has its data at 114.
        r.dataOffset = idStart + h.identifierSize + h.paddingSize;
        r.dataInFile = r.dataOffset <= size && h.dataSize <= size - r.dataOffset;
        if (h.dataSize > 0) {
            // Right behind the identifier, in the bytes just read: cheap now, a read of its own later.
            const std::uint8_t n = h.dataSize < 2 ? 1 : 2;
            if (src.Read(r.dataOffset, r.lead.data(), n))
                r.leadSize = n;
        }
        // Empty data counts as checksum 0, so a stored checksum other than 0 earns a note even
        // when readData is false.
        if (h.dataSize == 0) {
            r.dataChecksumComputed = 0;
        } else if (!options.readData) {
            // the caller reads no data
        } else if (!r.dataInFile) {
            r.notes.Add(TRecordNote::DataPastEnd);
        } else {
            const std::uint8_t* bytes = src.Peek(r.dataOffset, h.dataSize);
            if (!bytes) {
                // dataSize is whatever the header claims; if that much memory is not to be had,
                // the record is marked unreadable and the walk goes on.
                try {
                    buffer.resize(h.dataSize);
                    if (src.Read(r.dataOffset, buffer.data(), h.dataSize))
                        bytes = buffer.data();
                } catch (const std::bad_alloc&) {
                    buffer = {};
                } catch (const std::length_error&) {
                    buffer = {};
                }
            }
            if (!bytes) {
                r.dataInFile = false;
                r.notes.Add(TRecordNote::DataUnreadable);
            } else {
                const fmt::ByteSpan data(bytes, h.dataSize);
                if (!options.deferDataChecksum)
                    r.dataChecksumComputed = fmt::DataChecksum(data);
                // Runs before a wrong data checksum is noted: unless the checksum is deferred, the
                // callback can ask DataChecksumOk, but it does not find DataChecksumWrong in the
                // notes yet.
                if (options.onData)
                    options.onData(r, data);
            }
        }
        if (r.dataChecksumComputed && h.dataChecksum != *r.dataChecksumComputed)
            r.notes.Add(TRecordNote::DataChecksumWrong);
        if (h.dataSize == 0 && options.onData && options.readData && r.dataInFile)
            options.onData(r, {});
        return sane;
    }

    // A checksum-verified record whose sizes fit the file at pos; false for anything else.
    bool acceptsRemnant(std::uint64_t pos) {
        // Overwrites header, which scan relies on: it calls examine for the same position straight
        // after.
        if (!src.Read(pos, header.data(), header.size()))
            return false;
        const auto h = fmt::ParseRecordHeader(header, layout);
        if (!h || fmt::HeaderChecksum(header, layout) != h->headerChecksum)
            return false;
        const std::uint64_t contents =
            std::uint64_t{layout.headerSize} + h->identifierSize + h->paddingSize + h->dataSize;
        // Only the contents must fit in the file. A record of 1000 bytes with 300 of contents and
        // 400 left in the file is accepted, and examine then notes EntryPastEnd.
        return h->entrySize >= layout.headerSize && contents <= h->entrySize && contents <= size - pos;
    }

    // Scans [from, to) and answers where it stopped (behind the last record it found).
    std::uint64_t scan(std::uint64_t from, std::uint64_t to, TWalkReport& report) {
        std::vector<std::uint8_t> chunk;
        std::uint64_t pos = from;
        while (pos < to && to - pos >= layout.headerSize) {
            const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, to - pos));
            chunk.resize(len);
            // A failed read gives up the rest of this range; answering with its end lets the
            // caller go on with the next.
            if (!src.Read(pos, chunk.data(), len))
                return to;
            std::uint64_t next = pos + len - std::min<std::size_t>(len, 3); // a signature may straddle
            if (next <= pos)
                next = pos + 1;
            for (std::size_t i = 0; i + 4 <= len;) {
                // The search leaves out the chunk's last 3 bytes so that a hit has four bytes to
                // compare: with 10 bytes, positions 0 to 6.
                const void* hit = std::memchr(chunk.data() + i, 'C', len - 3 - i);
                if (!hit)
                    break;
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - chunk.data());
                const std::uint64_t at = pos + i;
                if (std::memcmp(chunk.data() + i, fmt::kCacheSignature.data(), 4) != 0 || !acceptsRemnant(at)) {
                    ++i;
                    continue;
                }
                TRecordInfo r;
                r.record = report.records.size();
                r.origin = TRecordOrigin::Scan;
                examine(at, r);
                const std::uint64_t span = std::min<std::uint64_t>(r.header->entrySize, size - at);
                report.records.push_back(std::move(r));
                // The rest of the chunk is dropped and the next read starts behind this record, so
                // signatures inside it give no records of their own.
                next = at + span;
                break;
            }
            pos = next;
        }
        // A record that starts inside the range may end behind it; the caller needs that end so as
        // not to search those bytes again.
        return std::max(pos, to);
    }
};

struct TRange {
    std::uint64_t from, to;
};

} // namespace

std::optional<TRecordInfo> ExamineRecordAt(const TByteSource& src, const fmt::TRecordLayout& layout,
                                           std::uint64_t pos) {
    TWalkOptions options;
    options.readData = false;
    TWalker w{src, options, layout, src.Size(), std::vector<std::uint8_t>(layout.headerSize), {}};
    if (!src.Read(pos, w.header.data(), w.header.size()) ||
        std::memcmp(w.header.data(), fmt::kCacheSignature.data(), 4) != 0)
        return std::nullopt;
    TRecordInfo r;
    w.examine(pos, r);
    return r;
}

TWalkReport WalkCache(const TByteSource& src, const TWalkOptions& options) {
    TWalkReport report;
    report.fileSize = src.Size();
    std::array<std::uint8_t, 32> head{};
    const std::size_t headLen = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), report.fileSize));
    if (!src.Read(0, head.data(), headLen))
        return report;
    const fmt::ByteSpan headSpan(head.data(), headLen);
    report.fileHeader = fmt::ParseFileHeader(headSpan);
    const bool forced =
        options.forceLayout && headLen >= ThumbShortHeaderSize && fmt::HasSignature(headSpan, 0, fmt::kCacheSignature);
    if (!report.fileHeader && !forced) {
        if (fmt::HasSignature(headSpan, 0, fmt::kCacheSignature) && headLen >= 8)
            report.note = TFileNote{TFileNoteCode::UnknownVersion, fmt::Le32(head.data() + fmt::kVersionOffset)};
        else
            report.note = TFileNote{TFileNoteCode::NotACache};
        return report;
    }
    const std::uint32_t version = fmt::Le32(head.data() + fmt::kVersionOffset);
    const auto layout = forced ? std::optional<fmt::TRecordLayout>(*options.forceLayout) : fmt::RecordLayout(version);
    // A file header can be parsed for more versions than have a record layout; the pre-release
    // ones end here.
    if (!layout) {
        report.note = TFileNote{TFileNoteCode::UnsupportedVersion, version};
        return report;
    }
    report.layout = layout;
    TWalker w{src, options, *layout, report.fileSize, std::vector<std::uint8_t>(layout->headerSize), {}};
    std::vector<TRange> scanRanges;
    std::uint64_t pos = forced ? ThumbShortHeaderSize : report.fileHeader->WalkStart(report.fileSize);
    const std::uint64_t size = report.fileSize;
    while (pos < size) {
        // Four bytes first, so that a place without a signature, where the chain ends, can be told
        // from a record whose header the file's end cuts off.
        if (size - pos < 4 || !src.Read(pos, w.header.data(), 4) ||
            std::memcmp(w.header.data(), fmt::kCacheSignature.data(), 4) != 0) {
            report.note = TFileNote{TFileNoteCode::ChainEndsWithoutRecord, pos};
            break;
        }
        TRecordInfo r;
        r.record = report.records.size();
        if (!src.Read(pos, w.header.data(), w.header.size())) {
            r.offset = pos;
            r.notes.Add(TRecordNote::HeaderCutOff);
            report.records.push_back(std::move(r));
            // From pos + 1, so the signature just handled is not found again.
            scanRanges.push_back({pos + 1, size});
            pos = size;
            break;
        }
        const bool sane = w.examine(pos, r);
        if (report.records.empty() && r.header && r.header->entrySize > 0) {
            // Records are mostly alike in size: room for as many as the first suggests
            // (address space only; pages are touched as records arrive).
            const std::uint64_t guess = size / r.header->entrySize + 16;
            report.records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(guess, kReserveLimit)));
        }
        const bool free = r.IsFree();
        const std::uint32_t entrySize = r.header->entrySize;
        report.records.push_back(std::move(r));
        if (!sane) {
            scanRanges.push_back({pos + 1, size});
            report.chainEnd = pos;
            pos = size;
            break;
        }
        // A record with hash 0 is free; its body may hold other whole records, so everything
        // behind its header is searched.
        if (free)
            scanRanges.push_back({pos + layout->headerSize, pos + entrySize});
        pos += entrySize;
    }
    // 0 means not set yet: the chain starts at 24 or later, so 0 is never a real end.
    if (report.chainEnd == 0)
        report.chainEnd = std::min(pos, size);
    // Adds the tail unless the last range already reaches the file's end: with the chain ending at
    // 5000 of 8000 bytes and a free body up to 2000, 5000 to 8000 is added.
    if (report.chainEnd < size && (scanRanges.empty() || scanRanges.back().to < size))
        scanRanges.push_back({report.chainEnd, size});
    if (options.scan) {
        std::sort(scanRanges.begin(), scanRanges.end(),
                  [](const TRange& a, const TRange& b) { return a.from < b.from; });
        // The first byte not yet searched. This needs the ranges in ascending order: one that
        // overlaps the last find starts behind it, so no scanned record is reported twice.
        std::uint64_t done = 0;
        for (TRange range : scanRanges) {
            range.from = std::max(range.from, done);
            if (range.from < range.to)
                done = std::max(done, w.scan(range.from, range.to, report));
            done = std::max(done, range.to);
        }
    }
    return report;
}

} // namespace orv
