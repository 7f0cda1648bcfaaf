#include "UpdateInstall.h"

#include "FileIO.h"
#include "Sha256.h"

#include <cstring>
#include <exception>

namespace orv {

namespace detail {

bool MatchesEntry(const TUpdateFileEntry& entry, const TReadAt& readAt) {
    try {
        TSha256 hash;
        std::vector<std::uint8_t> buf(std::size_t{64} * 1024);
        std::int64_t size = 0;
        for (;;) {
            const std::int64_t n = readAt(std::uint64_t(size), buf.data(), buf.size());
            if (n < 0)
                return false;
            if (n == 0)
                break;
            size += n;
            // A longer file is wrong whatever follows: no need to read the rest.
            if (size > entry.Size)
                return false;
            hash.Update({buf.data(), std::size_t(n)});
        }
        const TSha256Digest digest = hash.Final();
        return size == entry.Size && entry.Sha256.size() == digest.size() &&
               std::memcmp(entry.Sha256.data(), digest.data(), digest.size()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool FileMatchesEntry(const std::filesystem::path& path, const TUpdateFileEntry& entry) {
    TReadOnlyFile file;
    std::error_code ec;
    if (!file.Open(path, ec) || file.Size() != entry.Size)
        return false;
    return MatchesEntry(
        entry, [&](std::uint64_t offset, void* buf, std::size_t len) { return file.ReadAt(offset, buf, len); });
}

} // namespace detail

bool InstallUpdateFiles(const std::filesystem::path& targetDir, const std::vector<TStagedUpdateFile>& files,
                        std::string* error) {
    for (const TStagedUpdateFile& s : files) {
        if (!IsSafeUpdateName(s.File.Name)) {
            if (error)
                *error = "unsafe name: " + s.File.Name;
            return false;
        }
        if (!detail::FileMatchesEntry(s.DownloadedPath, s.File)) {
            if (error)
                *error = "digest mismatch: " + s.File.Name;
            return false;
        }
    }
    std::string why;
    const bool ok = detail::InstallCheckedFiles(targetDir, files, why);
    if (!ok && error)
        *error = why;
    return ok;
}

} // namespace orv
