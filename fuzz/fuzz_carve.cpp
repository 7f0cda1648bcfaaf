// Carving over arbitrary bytes split into two runs with a gap, read in small blocks: every
// record found lies in its run, its header checksum verifies on the bytes at its offset,
// data is handed over only for records whose data lies whole in the run, and offsets rise.
#include "Carve.h"
#include "FuzzSupport.h"
#include "ThumbFormat.h"

#include <cstring>
#include <vector>

using namespace orv;
using namespace orv::fuzz;

// Takes the first three input bytes as settings and carves the rest: one byte picks the block
// size, two pick where the first run ends. Offsets count from the fourth input byte. Carve pulls
// bytes through read and hands records to the callback, whose checks build on each other: the run
// is found before its end is used, and the header is known to fit before its bytes are taken.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    // From 16 to 4096 bytes: a first byte of 10 leaves 1 and gives 32.
    const std::size_t block = std::size_t{16} << (data[0] % 9);
    const std::span<const std::uint8_t> bytes(data + 3, size - 3);
    // With 100 bytes and settings 1 and 2, 258 % 100 puts the split at 58; the gap takes 58 to 64
    // and the second run is the 35 bytes from 65. Near the end the gap shrinks, so the second run
    // can be empty but its length cannot wrap.
    const std::size_t split = bytes.empty() ? 0 : (std::size_t{data[1]} << 8 | data[2]) % bytes.size();
    const std::size_t gap = std::min<std::size_t>(7, bytes.size() - split);
    const std::vector<image::TByteRun> runs{{0, split}, {split + gap, bytes.size() - split - gap}};
    const image::TReadAt read = [&](std::uint64_t at, void* buf, std::size_t len) -> std::int64_t {
        if (at >= bytes.size() || len == 0)
            return 0;
        const std::size_t n = std::min<std::size_t>(len, bytes.size() - static_cast<std::size_t>(at));
        std::memcpy(buf, bytes.data() + at, n);
        return static_cast<std::int64_t>(n);
    };
    std::uint64_t last = 0;
    bool first = true;
    image::Carve(
        read, runs,
        [&](const image::TCarvedRecord& r, fmt::ByteSpan d) {
            // The flag lets a first record at offset 0 pass, which last = 0 alone would reject.
            Require(first || r.offset > last, "carved offsets do not rise");
            first = false;
            last = r.offset;
            const image::TByteRun* run = nullptr;
            for (const auto& x : runs)
                if (r.offset >= x.offset && r.offset < x.offset + x.length)
                    run = &x;
            Require(run != nullptr, "record outside every run");
            const auto layout = fmt::RecordLayout(r.layoutVersion);
            Require(layout.has_value(), "carved under no layout");
            Require(r.offset + layout->headerSize <= run->offset + run->length, "header past its run");
            const auto header = bytes.subspan(static_cast<std::size_t>(r.offset), layout->headerSize);
            Require(fmt::HeaderChecksum(header, *layout) == r.header.headerChecksum, "header checksum does not verify");
            if (r.cut) {
                Require(d.empty(), "data handed over for a cut record");
                return;
            }
            Require(d.size() == r.header.dataSize, "data size differs from the header");
            Require(r.dataOffset + d.size() <= run->offset + run->length, "data past its run");
            Require(d.empty() || std::memcmp(d.data(), bytes.data() + r.dataOffset, d.size()) == 0,
                    "data are not the bytes at the data offset");
        },
        nullptr, block);
    return 0;
}
