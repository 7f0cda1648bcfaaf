// A disk image in few bytes, so that small inputs reach deep into a partition table and a
// file system: records of [u32 offset][u16 length][u8 kind], little-endian; kind 0: length
// literal bytes follow, kind 1: one byte follows that fills length sectors of 512 bytes.
// Everything else reads as zeros. The disk ends at the furthest record's end (at most
// kMaxDisk); a record cut short ends the input, and later records win where they overlap.
#pragma once

#include "FileIO.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orv::fuzz {

constexpr std::uint64_t kMaxDisk = 64ull << 20;

class TSparseDisk final : public TReadSource {
public:
    explicit TSparseDisk(std::span<const std::uint8_t> input);
    std::int64_t Size() const override { return static_cast<std::int64_t>(FSize); }
    std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const override;

private:
    struct TPiece {
        std::uint64_t offset = 0, length = 0;
        const std::uint8_t* bytes = nullptr; // none: filled with fill
        std::uint8_t fill = 0;
    };
    std::vector<TPiece> FPieces;
    std::uint64_t FSize = 0;
};

// The records of an image: literal runs of its sectors that vary, fills for the sectors of
// one repeated byte other than zero, and a last record that gives the size.
std::vector<std::uint8_t> EncodeSparseDisk(std::span<const std::uint8_t> image);

} // namespace orv::fuzz
