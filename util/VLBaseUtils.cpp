#include "VLBaseUtils.h"

#include "FileIO.h"
#include "PlatformFiles.h"

#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <utility>

namespace orv {

namespace {

// One generator per process, seeded once from the system's entropy source: reseeding
// from a clock on every call repeats names drawn within one clock tick.
std::mt19937_64& generator() {
    static std::mt19937_64 gen = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    return gen;
}

bool isAlnum(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::unique_ptr<std::uint8_t[]> g_WipeBuffer;

TBeepHook& beepHook() {
    static TBeepHook hook;
    return hook;
}

} // namespace

std::u16string RandomAlphaNumString(std::int32_t Len) {
    static std::mutex m;
    const std::lock_guard<std::mutex> lock(m);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::u16string s;
    do {
        const unsigned c = byte(generator());
        if (isAlnum(c))
            s.push_back(static_cast<char16_t>(c));
    } while (static_cast<std::int64_t>(s.size()) < Len);
    return s;
}

Path GetTempDir() { return platform::TempPath(); }

std::int32_t GetClusterSize(const Path& PathOnDrive) { return platform::ClusterSize(PathOnDrive); }

std::int64_t FileSizeOf(const Path& FileName, bool RoundToClusters) {
    if (FileName.empty())
        return 0;
    std::int64_t size = platform::DirectorySize(FileName);
    if (size <= 0)
        return 0;
    if (RoundToClusters) {
        const std::int64_t c = GetClusterSize(FileName);
        if (c > 0 && size % c != 0)
            size += c - size % c;
    }
    return size;
}

bool IsPlainFile(const Path& FileName) {
    try {
        return !FileName.empty() && platform::PlainFile(FileName);
    } catch (...) {
        return false;
    }
}

const std::uint8_t* WipeBuffer() { return g_WipeBuffer.get(); }

bool WipeAndDeleteFile(const Path& FileName) {
    if (!IsPlainFile(FileName))
        return false;
    if (!g_WipeBuffer) {
        std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[WipeBufferSize]);
        if (!buf)
            return PlainDeleteFile(FileName);
        std::fill_n(buf.get(), WipeBufferSize, WipePattern);
        g_WipeBuffer = std::move(buf);
    }
    const std::int64_t size = FileSizeOf(FileName, false);
    if (size <= 0)
        return PlainDeleteFile(FileName);

    platform::TExclusiveWriter w;
    if (!w.Open(FileName))
        return false;
    bool wrote = true;
    const std::int64_t whole = size / static_cast<std::int64_t>(WipeBufferSize);
    for (std::int64_t i = 0; i < whole; ++i) {
        if (!w.Write(g_WipeBuffer.get(), WipeBufferSize)) {
            wrote = false;
            break;
        }
    }
    if (wrote) {
        const auto rest = static_cast<std::size_t>(size % static_cast<std::int64_t>(WipeBufferSize));
        if (rest > 0)
            (void)w.Write(g_WipeBuffer.get(), rest);
        w.Flush();
    }
    w.Close();
    bool deleted = false;
    try {
        deleted = PlainDeleteFile(FileName);
    } catch (...) {
        deleted = false;
    }
    return wrote && deleted;
}

void SetBeepHook(TBeepHook hook) { beepHook() = std::move(hook); }

void MessageBeepDefault() {
    if (const auto& hook = beepHook())
        hook();
}

} // namespace orv
