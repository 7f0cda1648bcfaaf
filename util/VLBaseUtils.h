// General utility routines shared by the whole program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orv {

using Path = std::filesystem::path;

// ---- random names -----------------------------------------------------------------

// Len letters and digits (A-Z, a-z, 0-9), each equally likely at every position.
// For Len <= 0 the result is empty or one character.
std::u16string RandomAlphaNumString(std::int32_t Len);

// ---- temporary folder, file sizes, secure removal ----------------------------------

// The user's temporary folder, ending in exactly one path delimiter.
Path GetTempDir();

// Bytes per cluster (allocation block) of the drive / file system holding the path;
// 0 on failure.
std::int32_t GetClusterSize(const Path& PathOnDrive);

// Size of a file in bytes without opening it; 0 if not found. With RoundToClusters
// the size is raised to a whole number of clusters.
std::int64_t FileSizeOf(const Path& FileName, bool RoundToClusters);

// True when the path names an existing file that is not a folder.
bool IsPlainFile(const Path& FileName);

// Overwrites the file once with 0x3E bytes, written through, then deletes it.
// True only when the file was overwritten completely and deleted.
bool WipeAndDeleteFile(const Path& FileName);

// The process-wide 1 MiB pattern block, or nullptr before the first removal needs it.
const std::uint8_t* WipeBuffer();
inline constexpr std::size_t WipeBufferSize = 0x100000;
inline constexpr std::uint8_t WipePattern = 0x3E;

// ---- system beep ----------------------------------------------------------------------

// The core sounds the default system beep through this hook; the window installs one,
// the default does nothing.
using TBeepHook = std::function<void()>;
void SetBeepHook(TBeepHook hook);
void MessageBeepDefault();

} // namespace orv
