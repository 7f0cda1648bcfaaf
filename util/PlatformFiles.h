// Internal: the platform primitives under VLBaseUtils' temp/size/wipe routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orv::platform {

using Path = std::filesystem::path;

Path TempPath();                             // as the platform gives it
std::int32_t ClusterSize(const Path& p);     // 0 on failure
std::int64_t DirectorySize(const Path& p);   // size from a directory look-up, -1 if none
bool PlainFile(const Path& p);               // existing, not a folder

// Exclusive, write-through write handle for the secure removal.
class TExclusiveWriter {
public:
    TExclusiveWriter() = default;
    ~TExclusiveWriter();
    TExclusiveWriter(const TExclusiveWriter&) = delete;
    TExclusiveWriter& operator=(const TExclusiveWriter&) = delete;
    bool Open(const Path& p);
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
