// Internal: the platform primitives under VLBaseUtils' temp/size/wipe routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "FileIO.h"

namespace orv::platform {

using Path = std::filesystem::path;

Path TempPath();                           // as the platform gives it
std::int32_t ClusterSize(const Path& p);   // 0 on failure
std::int64_t DirectorySize(const Path& p); // size from a directory look-up, -1 if none
bool PlainFile(const Path& p);             // existing, not a folder

// A fresh folder under base that only this user can enter (mode 0700 on POSIX; on
// Windows the user's temporary folder is private already), named unpredictably; its
// identity in id. Empty on failure.
Path MakePrivateDir(const Path& base, TFileId& id);
// True while p still is that folder (not a link), ours and closed to everyone else.
bool IsPrivateDir(const Path& p, const TFileId& id);

// The mark a running process keeps in its private folder: a lock file held open (and
// locked) for as long as the folder is in use, so a later start can tell a folder whose
// process died from one in use. kOwnerMark is its name.
inline constexpr const char* kOwnerMark = ".orvanta-owner";
class TDirOwnerMark {
public:
    TDirOwnerMark() = default;
    ~TDirOwnerMark();
    TDirOwnerMark(const TDirOwnerMark&) = delete;
    TDirOwnerMark& operator=(const TDirOwnerMark&) = delete;
    bool Hold(const Path& dir); // creates and locks dir/kOwnerMark
    void Drop();                // unlocks and deletes it
    void Abandon();             // only lets go: the folder is no longer ours to change
private:
    Path FFile;
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFd = -1;
#endif
};
// A folder under the temporary folder that a private folder of ours once was: a real
// folder (no link), ours and closed to others.
bool IsOwnPrivateDir(const Path& p);
// Whether a running process still holds dir's owner mark. A folder without a mark counts
// as held while it is younger than minutesWithoutMark (a process may be about to make it).
bool IsHeldByRunningProcess(const Path& dir, int minutesWithoutMark);

// Exclusive, write-through write handle for the secure removal.
class TExclusiveWriter {
public:
    TExclusiveWriter() = default;
    ~TExclusiveWriter();
    TExclusiveWriter(const TExclusiveWriter&) = delete;
    TExclusiveWriter& operator=(const TExclusiveWriter&) = delete;
    // With expected: only when the name still stands for that file.
    bool Open(const Path& p, const TFileId* expected = nullptr);
    std::int64_t Size() const;                     // through the handle; -1 on failure
    bool Write(const void* data, std::size_t len); // whole block or false
    void Flush();
    void Close();

private:
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFd = -1;
#endif
};

} // namespace orv::platform
