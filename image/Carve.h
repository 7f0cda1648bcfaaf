// Thumbnail records found in bytes that belong to no cache: unallocated clusters of a
// volume, a whole image, or any raw file. A record counts only when its signature is
// followed by a header whose checksum verifies under one of the record layouts
// (versions 20, 21, and 30 to 32, which share one). A record that runs past the end of its
// run of contiguous bytes (the next cluster is in use, or the image ends) is cut: its rest
// may lie anywhere, so it is reported as cut and never pieced together.
#pragma once

#include "DiskImage.h"
#include "RecordWalk.h"
#include "ThumbFormat.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv {
class TJob;
}

namespace orv::image {

struct TCarvedRecord {
    std::uint64_t offset = 0;        // of "CMMM", from the start of what was read
    std::uint32_t layoutVersion = 0; // 20, 21, or 30 for the layout of 30, 31 and 32
    fmt::TRecordHeader header;
    std::uint64_t headerCrcComputed = 0;
    std::u16string identifier; // empty when cut before it
    std::uint64_t dataOffset = 0;
    bool cut = false; // the record runs past its run: no data
    std::optional<std::uint64_t> dataCrcComputed;
};

using TReadAt = std::function<std::int64_t(std::uint64_t offset, void* buf, std::size_t len)>;

// Scans each run in order, reading forward in blocks of `block` bytes. found gets each
// record with its data (empty when cut), in offset order. Throws what job throws when
// cancelled; job (optional) gets the bytes done of all runs.
void Carve(const TReadAt& read, const std::vector<TByteRun>& runs,
           const std::function<void(const TCarvedRecord&, fmt::ByteSpan data)>& found, TJob* job = nullptr,
           std::size_t block = 8 << 20);

} // namespace orv::image
