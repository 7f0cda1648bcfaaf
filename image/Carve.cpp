#include "Carve.h"

#include "Job.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orv::image {

namespace {

// Data larger than this is not taken from one record: no thumbnail comes near it, and a
// verified header with such a size is read as cut rather than risk the memory.
constexpr std::uint64_t kMaxCarvedData = 256ull << 20;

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

} // namespace

void Carve(const TReadAt& read, const std::vector<TByteRun>& runs,
           const std::function<void(const TCarvedRecord&, fmt::ByteSpan data)>& found, TJob* job,
           std::size_t block) {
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
                for (const auto& c : choices) {
                    const auto h = fmt::ParseRecordHeader(rest, c.layout);
                    if (!h)
                        continue;
                    const std::uint64_t crc = fmt::HeaderChecksum(rest.first(c.layout.headerSize), c.layout);
                    if (crc != h->headerChecksum)
                        continue;
                    TCarvedRecord rec;
                    rec.offset = pos;
                    rec.layoutVersion = c.version;
                    rec.header = *h;
                    rec.headerCrcComputed = crc;
                    const std::uint64_t idAt = pos + c.layout.headerSize;
                    rec.dataOffset = idAt + h->identifierSize + h->paddingSize;
                    const std::uint64_t dataEnd = rec.dataOffset + h->dataSize;
                    const std::uint64_t recEnd = std::max<std::uint64_t>(pos + h->entrySize, dataEnd);
                    data.clear();
                    if (dataEnd > runEnd || h->dataSize > kMaxCarvedData) {
                        rec.cut = true;
                    } else {
                        data.resize(static_cast<std::size_t>(dataEnd - idAt));
                        if (!data.empty() && read(idAt, data.data(), data.size()) != static_cast<std::int64_t>(data.size())) {
                            rec.cut = true;
                            data.clear();
                        }
                    }
                    fmt::ByteSpan payload;
                    if (!rec.cut) {
                        const fmt::ByteSpan all(data.data(), data.size());
                        (void)DecodeIdentifier(all.first(h->identifierSize), rec.identifier);
                        payload = all.subspan(h->identifierSize + h->paddingSize);
                        rec.dataCrcComputed = fmt::DataChecksum(payload);
                    } else if (idAt + h->identifierSize <= runEnd && h->identifierSize <= kMaxCarvedData) {
                        std::vector<std::uint8_t> id(h->identifierSize);
                        if (read(idAt, id.data(), id.size()) == static_cast<std::int64_t>(id.size()))
                            (void)DecodeIdentifier(id, rec.identifier);
                    }
                    found(rec, payload);
                    // Past the record when it lies whole in the run; a cut one may hide others.
                    next = rec.cut ? pos + 4 : std::max(pos + 4, std::min(recEnd, runEnd));
                    pos = next;
                    taken = true;
                    break;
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
