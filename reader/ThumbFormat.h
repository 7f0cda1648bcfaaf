// The on-disk layouts of Explorer's thumbnail caches ("CMMM") and their index file
// ("IMMM"), per format version, with pure parse functions over byte spans. Nothing here
// opens a file, so a fuzzer or a test can call every function on any bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::fmt {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::array<std::uint8_t, 4> kCacheSignature{'C', 'M', 'M', 'M'};
inline constexpr std::array<std::uint8_t, 4> kIdxSignature{'I', 'M', 'M', 'M'};

// Format versions (u32 at offset 4 of a cache, at 4 or 8 of an index file).
inline constexpr std::uint32_t kVersionVista = 20;
inline constexpr std::uint32_t kVersionWin7 = 21;
inline constexpr std::uint32_t kVersionWin8Pre26 = 26; // pre-release, not supported
inline constexpr std::uint32_t kVersionWin8Pre28 = 28; // pre-release, not supported
inline constexpr std::uint32_t kVersionWin8 = 30;
inline constexpr std::uint32_t kVersionWin81 = 31;
inline constexpr std::uint32_t kVersionWin10 = 32;

inline constexpr std::size_t kSignatureOffset = 0;
inline constexpr std::size_t kVersionOffset = 4;

// Whether every field of a version's caches is known (20, 21, 30, 31, 32).
bool IsSupportedVersion(std::uint32_t version);
// Windows release that wrote a version ("Windows 7", ...), or "" when unknown.
const char* VersionWindowsName(std::uint32_t version);

// ---- cache file header --------------------------------------------------------------

struct TFileHeaderLayout {
    std::uint32_t size = 24;
    std::uint32_t cacheType = 8;
    std::optional<std::uint32_t> firstRecord;
    std::optional<std::uint32_t> availableRecord;
    std::optional<std::uint32_t> recordCount;
};

// Layout of a version's file header; none for versions of unknown layout.
std::optional<TFileHeaderLayout> FileHeaderLayout(std::uint32_t version);

struct TFileHeader {
    std::uint32_t version = 0;
    std::uint32_t cacheType = 0;
    std::uint32_t headerSize = 0;
    std::optional<std::uint32_t> firstRecord;
    std::optional<std::uint32_t> availableRecord;
    std::optional<std::uint32_t> recordCount;
    // Where the chain starts: the first-record offset when it lies in
    // [header size, file size), else the header's end.
    std::uint64_t WalkStart(std::uint64_t fileSize) const;
};

// The header of a cache of a supported or pre-release version; none when the signature
// is wrong, the version unknown or the bytes too few.
std::optional<TFileHeader> ParseFileHeader(ByteSpan head);

// Name part of `thumbcache_<name>.db` for a cache type of a version ("256", "sr", ...),
// or none when the type is in no list of that version.
std::optional<std::string> CacheTypeName(std::uint32_t version, std::uint32_t cacheType);
// Number of cache types (and of per-type offsets in an index slot) of a version.
std::uint32_t CacheTypeCount(std::uint32_t version);

// ---- record header ------------------------------------------------------------------

struct TRecordLayout {
    std::uint32_t headerSize = 0;
    std::uint32_t entrySize = 4;
    std::uint32_t hash = 8;
    std::optional<std::uint32_t> extension; // 8 bytes of UTF-16, NUL-padded
    std::uint32_t identifierSize = 0;
    std::uint32_t paddingSize = 0;
    std::uint32_t dataSize = 0;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::uint32_t unknown = 0;
    std::uint32_t dataChecksum = 0;
    std::uint32_t headerChecksum = 0;

    bool operator==(const TRecordLayout&) const = default;
};

inline constexpr std::uint32_t kExtensionBytes = 8;

// Layout of a supported version's records; none otherwise.
std::optional<TRecordLayout> RecordLayout(std::uint32_t version);

// The layout the window's database object uses: version 21's for 21, version 32's for
// every other version (it only accepts 21 and 32).
const TRecordLayout& SeedRecordLayout(std::uint32_t version);

struct TRecordHeader {
    std::uint32_t entrySize = 0;
    std::uint64_t hash = 0;
    std::u16string extension; // up to the first NUL
    std::uint32_t identifierSize = 0;
    std::uint32_t paddingSize = 0;
    std::uint32_t dataSize = 0;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::uint32_t unknown = 0;
    std::uint64_t dataChecksum = 0;
    std::uint64_t headerChecksum = 0;
    bool operator==(const TRecordHeader&) const = default;
};

// A record header of the given layout; none when the signature is wrong or the bytes
// are fewer than the header.
std::optional<TRecordHeader> ParseRecordHeader(ByteSpan rec, const TRecordLayout& layout);

// ---- checksums (CRC-64 with the CRC-64/MS polynomial, reflected, no final XOR) ------

inline constexpr std::uint64_t kCrc64Init = 0xFFFFFFFFFFFFFFFFull;

// By carry-less multiplication where the processor has it (asked once at run time),
// else eight table lookups per eight bytes; both give the same value.
std::uint64_t Crc64(ByteSpan data, std::uint64_t crc = kCrc64Init);
// Whether Crc64 multiplies carry-less on this processor.
bool Crc64HasClmul();
// Makes Crc64 use the tables alone, so tests reach the fallback on any processor.
void SetCrc64TableOnlyForTesting(bool tableOnly);
// The header checksum: all-ones start over the header bytes before the stored value.
std::uint64_t HeaderChecksum(ByteSpan header, const TRecordLayout& layout);
// The data checksum: zero start over the first 1024 bytes, XOR a running CRC of the
// first 4 bytes of each 400-byte stride of the rest.
std::uint64_t DataChecksum(ByteSpan data);

inline constexpr std::size_t kDataChecksumHead = 1024;
inline constexpr std::size_t kDataChecksumStride = 400;
inline constexpr std::size_t kDataChecksumSample = 4;

// ---- index file ---------------------------------------------------------------------

struct TIdxLayout {
    std::uint32_t signature = 0;
    std::uint32_t version = 4;
    std::uint32_t slotsUsed = 12;
    std::uint32_t slotsTotal = 16;
    std::uint32_t headerSize = 24; // where the slots start by the header's own length
    std::uint32_t slotSize = 32;
    std::uint32_t offsetCount = 5; // per-cache-type record offsets in a slot
    std::uint32_t slotFlags = 8;
    std::optional<std::uint32_t> slotFiletime;
    std::optional<std::uint32_t> slotNoImage; // word whose bit 31 says "no image"
    std::uint32_t slotOffsets = 12;
    std::optional<std::uint32_t> cacheSizes;  // per-type file sizes in the header (32)
    std::optional<std::uint32_t> cacheCounts; // per-type record counts in the header (32)
};

// Layout of an index file of a supported version; none otherwise.
std::optional<TIdxLayout> IdxLayout(std::uint32_t version);

inline constexpr std::uint32_t kIdxOffsetAbsent = 0xFFFFFFFFu;

struct TIdxSlot {
    std::uint32_t slot = 0; // position in the table
    std::uint64_t hash = 0;
    std::uint32_t flags = 0;
    std::optional<std::uint64_t> filetime;
    std::optional<std::uint32_t> width; // of the largest cached copy, where the version says
    std::optional<std::uint32_t> height;
    std::optional<bool> noImage;
    std::vector<std::uint32_t> offsets; // by cache type; 0 unset, 0xFFFFFFFF not in that cache
};

struct TIdxFile {
    std::uint32_t version = 0;
    std::uint32_t slotsUsed = 0;
    std::uint32_t slotsTotal = 0;
    std::uint64_t tableStart = 0;
    std::vector<std::uint32_t> cacheSizes;
    std::vector<std::uint32_t> cacheCounts;
    std::vector<TIdxSlot> slots; // the used ones (non-zero hash), in table order
    std::string note;            // disagreements found while reading, or empty
};

// An index file; none when the signature or version is not one of a supported index.
// A table cut short yields the slots that are whole, and a note.
std::optional<TIdxFile> ParseIdx(ByteSpan file);

// Width, height and no-image from a slot's flags where the version's flags are known.
void DecodeIdxFlags(std::uint32_t version, TIdxSlot& slot);

// ---- small helpers ------------------------------------------------------------------

std::uint32_t Le32(const std::uint8_t* p);
std::uint64_t Le64(const std::uint8_t* p);
bool HasSignature(ByteSpan bytes, std::size_t at, const std::array<std::uint8_t, 4>& sig);

} // namespace orv::fmt
