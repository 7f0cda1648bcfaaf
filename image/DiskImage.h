// Disk images as evidence: E01 (also split), raw (also split .001, .002, ...), VHD, VHDX,
// VMDK. An image is opened read-only, its partition table walked and each volume's file
// system read in place; nothing is mounted and nothing is written to or beside it. Caches
// and the search index are found by walking the profile folders, never the whole volume.
// Where the build has no image libraries (Windows), Open says so in German.
#pragma once

#include "FileIO.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::image {

// Whether this build reads disk images at all.
bool ImagesSupported();
// The German text for builds that read none.
extern const char* const kNoImageSupport;

// By its name: the image kinds the examiner hands us (.E01, .001, .dd, .raw, .img, .vhd,
// .vhdx, .vmdk, any case). Caches are never taken for images.
bool LooksLikeImage(const std::filesystem::path& file);

// One file inside an image: IMAGE#pN:/path, N the partition's number (1 = first partition
// of the table in the order of their start; 0 = a volume without partition table).
struct TAddress {
    std::filesystem::path image;
    unsigned partition = 0;
    std::string path; // '/'-separated, from the volume's root, as the file system spells it
};
std::optional<TAddress> ParseAddress(const std::string& text);
std::string AddressText(const std::string& image, unsigned partition, const std::string& path);

struct TVolume {
    unsigned partition = 0;   // as in the address
    std::uint64_t offset = 0; // bytes from the image's start
    std::uint64_t length = 0; // bytes
    std::string fileSystem;   // as libtsk names it ("ntfs", "fat32", ...)
};

enum class TFoundKind { Cache, CacheIndex, SearchIndex };

// A file found on a volume.
struct TFoundFile {
    TFoundKind kind = TFoundKind::Cache;
    unsigned partition = 0;
    std::uint64_t volumeOffset = 0;
    std::string path;       // from the volume's root, as the address has it
    std::string user;       // the profile folder's name; empty for the search index
    bool deleted = false;   // the name is deleted and its record not reused
    std::uint64_t meta = 0; // the file system's record number
};

// A contiguous byte range of the image (unallocated clusters for carving).
struct TByteRun {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Something that failed in an image, in German, naming what it is (the table, pN): the
// rest of the image is read regardless. unread: a volume (partition) whose file system
// could not be read, so carving takes all of it.
struct TImageProblem {
    std::string text;
    bool damage = true; // false: a fact worth telling, not a fault (an empty partition)
    std::optional<TByteRun> unread;
    unsigned partition = 0;
};

// What discovery found, and the folders it could not read.
struct TDiscovery {
    std::vector<TFoundFile> files;
    std::vector<TImageProblem> problems;
};

class TDiskImage {
public:
    // file: the image, or its first segment (the rest are found beside it). none, with
    // the German reason in why, when it cannot be opened.
    static std::unique_ptr<TDiskImage> Open(const std::filesystem::path& file, std::string& why);
    // The raw bytes of a disk from any source (no container), e.g. an image held in memory.
    static std::unique_ptr<TDiskImage> FromSource(std::shared_ptr<const TReadSource> disk, std::string& why);
    virtual ~TDiskImage() = default;

    // Every file the image is read from (each segment of a split image).
    virtual std::vector<std::filesystem::path> Files() const = 0;
    virtual std::uint64_t Size() const = 0;
    // Raw bytes of the image (after the container is undone): count read, -1 on failure.
    virtual std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const = 0;
    // Every volume with a file system this build reads.
    virtual const std::vector<TVolume>& Volumes() const = 0;
    // What failed while the container, the partition table and the volumes were opened.
    virtual const std::vector<TImageProblem>& Problems() const = 0;
    // Caches, their index files and search indexes of every volume, by walking folders,
    // with the folders on the way that could not be read.
    virtual TDiscovery Survey() const = 0;
    // The files Survey finds.
    std::vector<TFoundFile> Discover() const { return Survey().files; }
    // A found file's bytes, read in place.
    virtual std::shared_ptr<const TReadSource> OpenFile(const TFoundFile& f, std::string& why) const = 0;
    // The file at path (case-insensitive) on volume partition; none, with why, if missing.
    virtual std::optional<TFoundFile> FindPath(unsigned partition, const std::string& path, std::string& why) const = 0;
    // The unallocated clusters of a volume, adjacent ones joined, in order.
    virtual std::vector<TByteRun> Unallocated(const TVolume& v) const = 0;
};

// Copies a file out of an image into a new file at target (our private folder), so a
// reader that needs a path can read it. False with why when it cannot.
bool CopyOut(const TReadSource& src, const std::filesystem::path& target, std::string& why);

} // namespace orv::image
