// Puts downloaded, verified files into the program folder, apart from the toolkit.
#pragma once

#include "UpdateControl.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orv {

struct TStagedUpdateFile {
    TUpdateFileEntry File;                // name, size and digest from the signed control file
    std::filesystem::path DownloadedPath; // where the downloader left it
};

// Installs every file below targetDir or none. Each file is checked against its size and
// digest, written beside its target as "<name>.orvnew", checked again, then renamed over
// the target; the replaced file stays as "<name>.orvold" until all new files are in place.
// On any failure the files already replaced are put back. The .orvold files are removed
// at the end where the system allows (a running program on Windows keeps its own).
// POSIX: every name is taken relative to the install folder opened without following
// links; nothing is written through a link, helper files are created afresh, a folder
// that others can write to is refused, and modes are set whatever the umask: 0755
// folders and programs, 0644 other files.
// error (UTF-8) says why for the log.
bool InstallUpdateFiles(const std::filesystem::path& targetDir, const std::vector<TStagedUpdateFile>& files,
                        std::string* error = nullptr);

namespace detail {

// Reads up to len bytes at offset: the count (0 at the end) or -1 on failure.
using TReadAt = std::function<std::int64_t(std::uint64_t offset, void* buf, std::size_t len)>;
// Whether the bytes read have exactly the entry's size and SHA-256.
bool MatchesEntry(const TUpdateFileEntry& entry, const TReadAt& readAt);
bool FileMatchesEntry(const std::filesystem::path& path, const TUpdateFileEntry& entry);

// The platform half: the files' names and digests are already checked.
bool InstallCheckedFiles(const std::filesystem::path& targetDir, const std::vector<TStagedUpdateFile>& files,
                         std::string& error);

} // namespace detail

} // namespace orv
