// Helpers for proving that evidence is never changed: a cache's fingerprint (bytes and
// modification time), and a locked-cache simulation that keeps a second link to every
// temporary copy the reader opens, so a test can see what the copy held when it was
// removed. Any suite can run its own operations through RunEvidenceOp.
#pragma once

#include "CacheWriter.h"
#include "FileIO.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>

namespace orv::test {

struct TEvidenceFingerprint {
    Bytes bytes;
    std::filesystem::file_time_type modified;

    static TEvidenceFingerprint Of(const std::filesystem::path& p) {
        return {ReadFile(p), std::filesystem::last_write_time(p)};
    }
    bool operator==(const TEvidenceFingerprint&) const = default;
};

// While alive, opening `cache` fails as if another process held it without read
// sharing; every open of a file in `tmp` (a temporary copy) first links it into
// `witnesses`. From the `failCopyFrom`-th open of a copy on (counting from 1), the
// copy cannot be opened either.
class TLockedCache {
public:
    TLockedCache(std::filesystem::path cache, std::filesystem::path tmp, std::filesystem::path witnesses,
                 int failCopyFrom = 0)
        : FCache(std::move(cache)), FTmp(std::move(tmp)), FWitnesses(std::move(witnesses)), FFailFrom(failCopyFrom) {
        std::filesystem::create_directories(FWitnesses);
        SetOpenDenyHookForTesting([this](const std::filesystem::path& p) { return denied(p); });
    }
    ~TLockedCache() { SetOpenDenyHookForTesting(nullptr); }
    TLockedCache(const TLockedCache&) = delete;
    TLockedCache& operator=(const TLockedCache&) = delete;

    int CopyOpens() const { return FCopyOpens; }
    // How many different copies were opened (a copy opened again counts once).
    int DistinctCopies() const {
        std::vector<std::filesystem::path> seen;
        for (const auto& w : std::filesystem::directory_iterator(FWitnesses)) {
            bool known = false;
            for (const auto& s : seen)
                known = known || std::filesystem::equivalent(s, w.path());
            if (!known)
                seen.push_back(w.path());
        }
        return static_cast<int>(seen.size());
    }

    // True when some copy of the cache was overwritten with the wipe pattern in full
    // before it was removed.
    bool SomeCopyWasWiped(std::size_t cacheSize, std::uint8_t pattern) const {
        for (const auto& w : std::filesystem::directory_iterator(FWitnesses))
            if (ReadFile(w.path()) == Bytes(cacheSize, pattern))
                return true;
        return false;
    }

private:
    bool denied(const std::filesystem::path& p) {
        if (p == FCache)
            return true;
        // Copies live in the process's private folder under the temporary folder.
        if (p.parent_path().parent_path() != FTmp)
            return false;
        // Exporting opens the copy on its worker threads.
        const std::lock_guard<std::mutex> lock(FMutex);
        ++FCopyOpens;
        std::error_code ec;
        std::filesystem::create_hard_link(p, FWitnesses / std::to_string(FCopyOpens), ec);
        return FFailFrom > 0 && FCopyOpens >= FFailFrom;
    }

    std::filesystem::path FCache, FTmp, FWitnesses;
    int FFailFrom;
    int FCopyOpens = 0;
    std::mutex FMutex;
};

// Runs one operation; an exception escaping it is part of what is being tested and is
// returned as text instead of failing the test.
inline std::string RunEvidenceOp(const std::function<void()>& op) {
    try {
        op();
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace orv::test
