/*
 * Serves forward reads from a buffered block and reads directly what the block cannot provide.
 * Read() asks Peek(), which calls fill() on a miss; fill() sizes the new block by the distance
 * from the previous miss and may split a large one with the helper thread. A leased block is left
 * alone and another is filled instead. The reader's own state has no lock, so one thread at a time
 * may call it.
 */
#include "ReadAhead.h"

#include "FileIO.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace orv {

namespace {

// Up to this distance between reads, reading everything in between costs less than a
// system call per record (copying from the page cache runs at some 10 GB/s, a small
// read costs one to two microseconds).
constexpr std::uint64_t kReadAheadStride = std::uint64_t{16} * 1024;
// Reads further apart fill this much, enough for a record header and its name.
constexpr std::size_t kSmallFill = 512;
// Reads a little apart fill this much.
constexpr std::size_t kMediumFill = std::size_t{32} * 1024;
// Blocks smaller than this are read by one thread.
constexpr std::size_t kSplitFrom = std::size_t{1024} * 1024;

} // namespace

// Holds a single job. Each Start() needs its Wait() before the next one, because run() uses the
// job fields without the lock while it reads, and dst must stay in place until then.
class TReadAhead::THelper {
public:
    explicit THelper(const TReadOnlyFile& f) : FFile(f), FThread([this] { run(); }) {}
    ~THelper() {
        {
            const std::lock_guard lock(FLock);
            FStop = true;
        }
        FWake.notify_one();
        // Joined here, while the lock and conditions that run() uses still exist.
        FThread.join();
    }
    THelper(const THelper&) = delete;
    THelper& operator=(const THelper&) = delete;

    void Start(std::uint64_t pos, std::uint8_t* dst, std::size_t len) {
        {
            const std::lock_guard lock(FLock);
            FPos = pos, FDst = dst, FLen = len;
            FHasJob = true;
        }
        FWake.notify_one();
    }
    std::int64_t Wait() {
        std::unique_lock lock(FLock);
        FDoneCv.wait(lock, [this] { return !FHasJob; });
        return FResult;
    }

private:
    void run() {
        std::unique_lock lock(FLock);
        for (;;) {
            FWake.wait(lock, [this] { return FHasJob || FStop; });
            if (FStop)
                return;
            lock.unlock();
            const std::int64_t got = FFile.ReadAt(FPos, FDst, FLen);
            lock.lock();
            FResult = got;
            FHasJob = false;
            FDoneCv.notify_one();
        }
    }

    const TReadOnlyFile& FFile;
    std::mutex FLock;
    std::condition_variable FWake, FDoneCv;
    std::uint64_t FPos = 0;
    std::uint8_t* FDst = nullptr;
    std::size_t FLen = 0;
    std::int64_t FResult = -1;
    bool FHasJob = false;
    bool FStop = false;
    std::thread FThread; // last: starts once the rest is there
};

TReadAhead::TReadAhead(const TReadOnlyFile& f, std::size_t block, bool splitReads)
    : FFile(f), FReadAhead(std::max(block, kMediumFill)), FSplitReads(splitReads) {
    // Taken once: bytes added to the file later stay out of reach, and a size below 0 counts as an
    // empty file.
    const std::int64_t size = f.Size();
    FSize = size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

TReadAhead::~TReadAhead() = default;

bool TReadAhead::Read(std::uint64_t pos, void* dst, std::size_t len) {
    // Written as a subtraction because pos + len could wrap round for a huge len and pass the
    // test.
    if (pos > FSize || len > FSize - pos)
        return false;
    if (len == 0)
        return true;
    if (const std::uint8_t* p = Peek(pos, len)) {
        std::memcpy(dst, p, len);
        return true;
    }
    // Reached when len is larger than FReadAhead or the fill failed, for lack of memory for
    // example; this read needs no block.
    return FFile.ReadAt(pos, dst, len) == static_cast<std::int64_t>(len);
}

const std::uint8_t* TReadAhead::Peek(std::uint64_t pos, std::size_t len) {
    if (pos > FSize || len > FSize - pos || len > FReadAhead)
        return nullptr;
    // The whole range must be in the block: with bytes 0 to 511 held, 48 bytes at 500 cause a
    // refill starting at 500.
    if (FBuf && pos >= FBufPos && pos + len <= FBufPos + FBufLen)
        return FBuf->data() + (pos - FBufPos);
    return fill(pos, len) ? FBuf->data() : nullptr;
}

std::shared_ptr<const void> TReadAhead::Lease(const std::uint8_t* p, std::size_t len) const {
    if (!FBuf)
        return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(p), start = reinterpret_cast<std::uintptr_t>(FBuf->data());
    if (at < start || len > FBufLen || at - start > FBufLen - len)
        return nullptr;
    // The added reference lifts use_count above 1, which makes freeBlock() pass this block over.
    return FBlocks.front();
}

TReadAhead::TBlock* TReadAhead::freeBlock(std::size_t size) {
    // A count of 1 is the reference in FBlocks itself. With A leased and B free, the rotate turns
    // [A, B] into [B, A]; with none free another block is made, so memory grows with the leases
    // held.
    const auto unheld = std::find_if(FBlocks.begin(), FBlocks.end(), [](const auto& b) { return b.use_count() == 1; });
    try {
        if (unheld == FBlocks.end()) {
            FBlocks.insert(FBlocks.begin(), std::make_shared<TBlock>());
        } else {
            // The last lease may have ended on another thread: see its reads done first.
            std::atomic_thread_fence(std::memory_order_acquire);
            std::rotate(FBlocks.begin(), unheld, unheld + 1);
        }
        if (FBlocks.front()->size() < size)
            FBlocks.front()->resize(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return FBlocks.front().get();
}

bool TReadAhead::fill(std::uint64_t pos, std::size_t len) {
    // Misses at 1000 and 9000 are 8000 apart, below kReadAheadStride, so the second reads
    // FReadAhead bytes. A jump of 1 MB, or a step backwards (stride 0), reads only kSmallFill or
    // len, whichever is larger.
    const std::uint64_t stride = pos > FLastMiss ? pos - FLastMiss : 0;
    FLastMiss = pos;
    std::size_t want = std::max(len, kSmallFill);
    if (stride != 0 && stride < kReadAheadStride)
        want = std::max(len, FReadAhead);
    else if (stride != 0 && stride < kMediumFill / 8)
        want = std::max(len, kMediumFill);
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, FSize - pos));
    // Cleared before the block is overwritten, so that after a failed read Peek() does not serve
    // its bytes under the old position.
    FBufLen = 0;
    FBuf = freeBlock(want);
    if (!FBuf)
        return false;
    const std::int64_t got =
        FSplitReads && want >= kSplitFrom ? readAhead(pos, want) : FFile.ReadAt(pos, FBuf->data(), want);
    // A read shorter than want is still good if it covers the len bytes asked for; an error (below
    // 0) fails here too.
    if (got < static_cast<std::int64_t>(len))
        return false;
    FBufPos = pos;
    FBufLen = static_cast<std::size_t>(got);
    return true;
}

// The copying from the page cache is most of a walk's cost; two threads share it.
std::int64_t TReadAhead::readAhead(std::uint64_t pos, std::size_t want) {
    // A failed start is remembered, so later blocks are read by one thread without trying again.
    if (!FHelper && !FHelperFailed) {
        try {
            FHelper = std::make_unique<THelper>(FFile);
        } catch (const std::system_error&) {
            FHelperFailed = true;
        } catch (const std::bad_alloc&) {
            FHelperFailed = true;
        }
    }
    if (!FHelper)
        return FFile.ReadAt(pos, FBuf->data(), want);
    // For an odd size the helper takes the extra byte: 5 splits into 2 and 3.
    const std::size_t half = want / 2;
    FHelper->Start(pos + half, FBuf->data() + half, want - half);
    const std::int64_t first = FFile.ReadAt(pos, FBuf->data(), half);
    // Waited for even if the first half fell short, since the helper may still be writing into the
    // block.
    const std::int64_t second = FHelper->Wait();
    // A short first half leaves a gap before the second, so only the bytes in front of the gap
    // count.
    if (first < static_cast<std::int64_t>(half) || second < 0)
        return first;
    return first + second;
}

} // namespace orv
