#include "Carve.h"

#include "Job.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orv::image {

namespace {

// Data larger than this is not taken from one record: no thumbnail comes near it, and a
// verified header with such a size is read as cut rather than risk the memory.
constexpr std::uint64_t kMaxCarvedData = 64ull << 20;

struct TLayoutChoice {
    std::uint32_t version;
    fmt::TRecordLayout layout;
};

std::vector<TLayoutChoice> layouts() {
    std::vector<TLayoutChoice> all;
    for (const std::uint32_t v : {fmt::kVersionVista, fmt::kVersionWin7, fmt::kVersionWin8})
        all.push_back({v, *fmt::RecordLayout(v)});
    return all;
}

// The record at pos under one layout: identifier and data when they lie in the run (data
// gets identifier, padding and data bytes), else cut.
TCarvedRecord examine(const TReadAt& read, std::uint64_t pos, std::uint64_t runEnd, std::uint32_t version,
                      const fmt::TRecordLayout& layout, const fmt::TRecordHeader& h, std::uint64_t crc,
                      std::vector<std::uint8_t>& data) {
    TCarvedRecord rec;
    rec.offset = pos;
    rec.layoutVersion = version;
    rec.header = h;
    rec.headerCrcComputed = crc;
    const std::uint64_t idAt = pos + layout.headerSize;
    rec.dataOffset = idAt + h.identifierSize + h.paddingSize;
    const std::uint64_t dataEnd = rec.dataOffset + h.dataSize;
    data.clear();
    if (dataEnd > runEnd || h.dataSize > kMaxCarvedData || h.identifierSize > kMaxCarvedData ||
        h.paddingSize > kMaxCarvedData) {
        rec.cut = true;
    } else {
        data.resize(static_cast<std::size_t>(dataEnd - idAt));
        if (!data.empty() && read(idAt, data.data(), data.size()) != static_cast<std::int64_t>(data.size())) {
            rec.cut = true;
            data.clear();
        }
    }
    if (!rec.cut) {
        const fmt::ByteSpan all(data.data(), data.size());
        (void)DecodeIdentifier(all.first(h.identifierSize), rec.identifier);
        rec.dataCrcComputed = fmt::DataChecksum(all.subspan(h.identifierSize + h.paddingSize));
    } else if (h.identifierSize > 0 && idAt + h.identifierSize <= runEnd && h.identifierSize <= kMaxCarvedData) {
        std::vector<std::uint8_t> id(h.identifierSize);
        if (read(idAt, id.data(), id.size()) == static_cast<std::int64_t>(id.size()))
            (void)DecodeIdentifier(id, rec.identifier);
    }
    return rec;
}

} // namespace

void Carve(const TReadAt& read, const std::vector<TByteRun>& runs,
           const std::function<void(const TCarvedRecord&, fmt::ByteSpan data)>& found, TJob* job, std::size_t block) {
    const auto choices = layouts();
    std::uint32_t maxHeader = 0;
    for (const auto& c : choices)
        maxHeader = std::max(maxHeader, c.layout.headerSize);
    std::uint64_t total = 0;
    for (const auto& r : runs)
        total += r.length;
    if (job) {
        job->SetTotal(total);
        job->SetDone(0);
    }
    std::uint64_t before = 0; // bytes of earlier runs
    std::vector<std::uint8_t> buf;
    std::vector<std::uint8_t> data;
    for (const TByteRun& run : runs) {
        const std::uint64_t runEnd = run.offset + run.length;
        std::uint64_t next = run.offset; // first offset not yet examined
        for (std::uint64_t at = run.offset; at < runEnd; at += block) {
            if (job) {
                job->ThrowIfCancelled();
                job->SetDone(before + (at - run.offset));
            }
            // The block and the longest header after it, within the run.
            const std::uint64_t want = std::min<std::uint64_t>(block + maxHeader, runEnd - at);
            buf.resize(static_cast<std::size_t>(want));
            const std::int64_t got = read(at, buf.data(), buf.size());
            if (got <= 0)
                break;
            buf.resize(static_cast<std::size_t>(got));
            const std::uint64_t scanEnd = std::min<std::uint64_t>(at + block, at + buf.size());
            for (std::uint64_t pos = std::max(at, next); pos < scanEnd;) {
                const std::size_t i = static_cast<std::size_t>(pos - at);
                const auto* hit = static_cast<const std::uint8_t*>(
                    std::memchr(buf.data() + i, 'C', static_cast<std::size_t>(scanEnd - pos)));
                if (!hit)
                    break;
                pos = at + static_cast<std::uint64_t>(hit - buf.data());
                const std::size_t k = static_cast<std::size_t>(pos - at);
                if (k + 4 > buf.size() || std::memcmp(buf.data() + k, fmt::kCacheSignature.data(), 4) != 0) {
                    ++pos;
                    continue;
                }
                const fmt::ByteSpan rest(buf.data() + k, buf.size() - k);
                bool taken = false;
                std::vector<std::uint8_t> bestData;
                // Versions 20 and 30 keep the header checksum over the same bytes, so both can
                // verify: the layout whose sizes fit the entry, and then whose data checksum
                // verifies, is the record's.
                std::optional<TCarvedRecord> best;
                int bestScore = -1;
                for (const auto& c : choices) {
                    const auto h = fmt::ParseRecordHeader(rest, c.layout);
                    if (!h)
                        continue;
                    const std::uint64_t crc = fmt::HeaderChecksum(rest.first(c.layout.headerSize), c.layout);
                    if (crc != h->headerChecksum)
                        continue;
                    TCarvedRecord rec = examine(read, pos, runEnd, c.version, c.layout, *h, crc, data);
                    const bool fits =
                        std::uint64_t{c.layout.headerSize} + h->identifierSize + h->paddingSize + h->dataSize <=
                        h->entrySize;
                    const int score = (fits ? 2 : 0) + (rec.dataCrcComputed == h->dataChecksum ? 1 : 0);
                    if (score > bestScore) {
                        bestScore = score;
                        best = std::move(rec);
                        bestData = data;
                    }
                }
                if (best) {
                    const fmt::ByteSpan all(bestData.data(), bestData.size());
                    const std::size_t skip = best->cut ? 0 : best->header.identifierSize + best->header.paddingSize;
                    found(*best, best->cut ? fmt::ByteSpan() : all.subspan(skip));
                    const std::uint64_t dataEnd = best->dataOffset + best->header.dataSize;
                    const std::uint64_t recEnd = std::max<std::uint64_t>(pos + best->header.entrySize, dataEnd);
                    // Past the record when it lies whole in the run; a cut one may hide others.
                    next = best->cut ? pos + 4 : std::max(pos + 4, std::min(recEnd, runEnd));
                    pos = next;
                    taken = true;
                }
                if (!taken)
                    ++pos;
            }
        }
        before += run.length;
    }
    if (job)
        job->SetDone(total);
}

} // namespace orv::image
