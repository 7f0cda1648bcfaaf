/*
 * Walks the record chain of a thumbnail cache held in memory and collects one entry for each
 * accepted record that carries data. ReferenceEntries checks the file header, picks the record
 * layout from the version and then steps from record to record by the size stored in each one.
 * Header fields are copied out through a bounds-checked lambda, and names go through the strict
 * UTF-16 decoder. A bad name or offset is counted and the walk resumes further on, while a missing
 * signature or a cut-off record header ends it.
 */
#include "SeedWalkReference.h"

#include "ThumbFormat.h"

#include <array>
#include <cstring>

namespace orv::test {

namespace {

bool isSignature(const std::uint8_t* p) { return std::memcmp(p, "CMMM", 4) == 0; }

bool decodeUtf16Le(const std::uint8_t* p, std::size_t len, std::u16string& out) {
    if (len % 2 != 0)
        return false;
    out.resize(len / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate must be followed by a low one: D83D DE00 passes and the extra step
            // skips DE00, so the branch below meets only low surrogates without a partner.
            if (i + 1 >= out.size() || out[i + 1] < 0xDC00 || out[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

TReferenceEntries ReferenceEntries(std::span<const std::uint8_t> file) {
    TReferenceEntries result;
    const std::uint64_t size = file.size();
    auto read = [&](std::uint64_t pos, void* dst, std::size_t len) {
        // Comparing len with what is left after pos avoids the sum pos + len, which could wrap for
        // a large pos.
        if (pos > size || len > size - pos)
            return false;
        std::memcpy(dst, file.data() + static_cast<std::size_t>(pos), len);
        return true;
    };
    std::array<std::uint8_t, ThumbFileHeaderSize> head{};
    if (!read(0, head.data(), 4) || !isSignature(head.data()) || !read(0, head.data(), head.size()))
        return result;
    const std::uint32_t version = fmt::Le32(head.data() + fmt::kVersionOffset);
    const fmt::TRecordLayout& layout = fmt::SeedRecordLayout(version);
    const std::uint32_t h = layout.headerSize;
    // The data size is the last field read here, so its offset plus its four bytes covers the
    // others; the result has to fit the 64 bytes of rec.
    const std::size_t fixedFields = layout.dataSize + 4;
    std::uint64_t pos = ThumbFileHeaderSize;
    while (pos <= size && size - pos >= 4) {
        const std::uint64_t s = pos;
        std::array<std::uint8_t, 64> rec{};
        if (!read(s, rec.data(), 4) || !isSignature(rec.data()))
            break;
        if (s > ThumbMaxRecordStart)
            break;
        if (!read(s, rec.data(), fixedFields))
            break;
        const std::uint32_t recSize = fmt::Le32(rec.data() + layout.entrySize);
        const std::uint32_t nameLen = fmt::Le32(rec.data() + layout.identifierSize);
        const std::uint32_t padLen = fmt::Le32(rec.data() + layout.paddingSize);
        const std::uint32_t dataLen = fmt::Le32(rec.data() + layout.dataSize);
        const std::uint64_t nameStart = s + h;
        auto fail = [&](std::uint64_t resumeAt) {
            ++result.failures;
            pos = resumeAt;
        };
        if (nameStart > size || nameLen > size - nameStart) {
            fail(nameStart);
            continue;
        }
        std::u16string name;
        if (!decodeUtf16Le(file.data() + static_cast<std::size_t>(nameStart), nameLen, name)) {
            fail(nameStart + nameLen);
            continue;
        }
        const std::uint64_t dataOffset = nameStart + nameLen + padLen;
        // A record without data gives no entry and is not a failure either.
        if (dataLen > 0) {
            if (dataOffset > 0xFFFFFFFFu) {
                fail(dataOffset);
                continue;
            }
            result.entries.push_back({version, std::move(name), static_cast<std::uint32_t>(dataOffset), dataLen});
        }
        // A size of zero would leave pos at s and repeat this record forever; its entry has
        // already been kept.
        if (recSize == 0)
            break;
        pos = s + recSize;
    }
    return result;
}

} // namespace orv::test
