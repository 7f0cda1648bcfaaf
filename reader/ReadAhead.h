// Positional reads from an open file for walks that go forward through it. Records that
// lie close together are read ahead in large blocks, one system call for many records,
// the copying shared by two threads (one helper for the reader's life); records far
// apart are read with small fills, so a walk does not pull all image data through memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv {

class TReadOnlyFile;

class TReadAhead {
public:
    // block: the read-ahead size; splitReads: two threads copy each block (worth it where
    // the other core is otherwise idle).
    explicit TReadAhead(const TReadOnlyFile& f, std::size_t block = 4 << 20, bool splitReads = true);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    std::uint64_t Size() const { return FSize; }
    // Exactly len bytes at pos into dst; false if they are not all there.
    bool Read(std::uint64_t pos, void* dst, std::size_t len);
    // The len bytes at pos in place, valid until the next call; nullptr when they are not
    // all there or are too many to hold (then Read them).
    const std::uint8_t* Peek(std::uint64_t pos, std::size_t len);
    // Keeps the block holding the len bytes at p (from Peek) as they are for as long as
    // the answer is held, on any thread; nullptr when p is not in the current block.
    std::shared_ptr<const void> Lease(const std::uint8_t* p, std::size_t len) const;

private:
    bool fill(std::uint64_t pos, std::size_t len);
    std::int64_t readAhead(std::uint64_t pos, std::size_t fill);

    using TBlock = std::vector<std::uint8_t>;
    // A block nobody else holds, to fill; nullptr when memory runs out.
    TBlock* freeBlock(std::size_t size);

    // The one thread that reads the second half of each split block, for the reader's life.
    class THelper;
    std::unique_ptr<THelper> FHelper;
    bool FHelperFailed = false;

    const TReadOnlyFile& FFile;
    std::uint64_t FSize;
    std::size_t FReadAhead;
    bool FSplitReads;
    std::vector<std::shared_ptr<TBlock>> FBlocks; // the current one first
    TBlock* FBuf = nullptr;
    std::uint64_t FBufPos = 0;
    std::size_t FBufLen = 0;
    std::uint64_t FLastMiss = 0;
};

} // namespace orv
