// One opened thumbnail cache database ("CMMM" files of Windows Explorer): its index of
// thumbnail entries and the raw bytes of each thumbnail.
#pragma once

#include "EvidenceFile.h"
#include "FileIO.h"
#include "ReadAhead.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace orv {

class TByteSource;

struct TWalkReport;

using Path = std::filesystem::path;

inline constexpr std::uint32_t ThumbVersionWin7 = 21;  // 48-byte record header
inline constexpr std::uint32_t ThumbVersionWin10 = 32; // 56-byte record header (any non-21)
inline constexpr std::size_t ThumbFileHeaderSize = 24;
// Record starts are kept as signed 32-bit values: the walk ends at the first record
// that would start at or beyond 2 GiB.
inline constexpr std::uint64_t ThumbMaxRecordStart = 0x7FFFFFFF;

struct TThumbCacheImageEntry {
    std::uint32_t ThumbVersion = 0;
    std::u16string ThumbName;
    std::uint32_t fileOffset = 0;
    std::uint32_t Datasize = 0;

    bool operator==(const TThumbCacheImageEntry&) const = default;
};

enum class TThumbKind { Bitmap, Png, Jpeg };

// The one table of image kinds: the two lead bytes the window decides by, the full
// signature the report names a kind by, and the names.
struct TThumbKindInfo {
    TThumbKind kind;
    const char* name;                        // "png", "jpg", "bmp"
    const char16_t* extension;               // u".png", ...
    std::span<const std::uint8_t> signature; // its first two bytes are the lead bytes
};
std::span<const TThumbKindInfo> ThumbKinds();

// Kind of image data by its first two bytes only; anything else, and shorter data,
// counts as a bitmap.
TThumbKind ThumbKindOf(std::span<const std::uint8_t> data);
const char* ThumbKindName(TThumbKind kind);
const char16_t* ThumbKindExtension(TThumbKind kind);
// The kind whose whole signature the data starts with, or none.
const TThumbKindInfo* ThumbKindBySignature(std::span<const std::uint8_t> data);

// Recognition rule on a file's first bytes: "CMMM", version 21 or 32, value at
// offset 20 non-zero. Fewer than 24 bytes are never recognised.
bool IsKnownThumbHeader(std::span<const std::uint8_t> head);

// Raised by Create when a record cannot be read from the data (the buffered walk
// handles such a record itself).
class EThumbDBError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVLThumbsDB {
public:
    // Builds the index by streaming the file through a buffer. A missing, unreadable or
    // foreign file yields an empty index. entryKinds, when given, gets each entry's kind
    // by its lead bytes, read in the same pass.
    static std::unique_ptr<TVLThumbsDB> CreateBuffered(const Path& AThumbFile,
                                                       std::vector<TThumbKind>* entryKinds = nullptr);
    // The same over evidence already opened (and copied, if it had to be), so that a locked
    // cache checked with IsKnownThumbDB is copied once. A null evidence gives an empty index.
    static std::unique_ptr<TVLThumbsDB> CreateBuffered(std::unique_ptr<TEvidenceFile> evidence,
                                                       std::vector<TThumbKind>* entryKinds = nullptr);
    // Builds the same index from the whole file read into memory. A record that cannot
    // be read raises EThumbDBError (the temporary copy, if any, is removed first).
    static std::unique_ptr<TVLThumbsDB> Create(const Path& AThumbFile);

    ~TVLThumbsDB();
    TVLThumbsDB(const TVLThumbsDB&) = delete;
    TVLThumbsDB& operator=(const TVLThumbsDB&) = delete;

    static bool IsKnownThumbDB(const Path& aFileName);
    // The same; when the answer is false because the file could not be read at all
    // (neither directly nor through a temporary copy), readError holds why. A file that
    // was read and not recognised leaves it clear.
    static bool IsKnownThumbDB(const Path& aFileName, std::error_code& readError);
    // The recognition rule on opened evidence; readError as above.
    static bool IsKnownThumbDB(const TEvidenceFile& evidence, std::error_code& readError);

    // The entries CreateBuffered would index, walked over an already open file (the
    // commands that report every record number the entries as the window does).
    static std::vector<TThumbCacheImageEntry> IndexEntries(const TReadOnlyFile& f);
    // The same entries from a walk already made over src (its records are reused where
    // they were walked with the database object's layout).
    static std::vector<TThumbCacheImageEntry> EntriesFromWalk(const TWalkReport& walk, const TByteSource& src);

    std::int32_t NumThumbs() const { return static_cast<std::int32_t>(ThumbnailImages.size()); }

    // Exactly the entry's Datasize bytes from fileOffset, or none (also when they do not
    // fit into memory). A negative index raises std::out_of_range; a file that exists
    // but cannot be opened raises std::system_error.
    std::optional<std::vector<std::uint8_t>> GetThumbStream(std::int32_t index) const;

    // As GetThumbStream, but a failure while copying the bytes raises std::system_error
    // (std::bad_alloc when they do not fit into memory) instead of answering none; the
    // decoding path passes such failures on.
    std::optional<std::vector<std::uint8_t>> ReadThumbData(std::int32_t index) const;

    const Path& ThumbFile() const { return FThumbfile; }
    const Path& TempFileName() const { return FTempFileName; }
    bool IsTemp() const { return FbIsTemp; }

    // The temporary copy's path for a given cache: the file's name in this process's
    // private folder under the temp folder (PrivateTempDir), so nobody else can put a
    // file or a link there first. Empty when no such folder can be made.
    static Path TempCopyPathFor(const Path& AThumbFile);

    std::vector<TThumbCacheImageEntry> ThumbnailImages;

private:
    friend class TThumbDataReader;
    TVLThumbsDB() = default;
    // Reads through `open` when given (opening it on first use), else through a file
    // opened for this call only.
    std::optional<std::vector<std::uint8_t>> readEntry(std::int32_t index, bool throwOnCopyFailure,
                                                       TReadOnlyFile* open = nullptr,
                                                       std::unique_ptr<TReadAhead>* ahead = nullptr) const;

    void adopt(std::unique_ptr<TEvidenceFile> evidence);

    Path FThumbfile;
    Path FTempFileName;
    std::unique_ptr<TEvidenceFile> FEvidence; // holds the copy we made, wiped when it goes
    bool FbIsTemp = false;
};

// Reads many entries one after another (saving all of them, filling the browser) with the
// answers of ReadThumbData (Read) or GetThumbStream (Stream), through one open file instead
// of an open and close per entry (on Windows an open costs far more than the read). The
// file is opened at the first read, shared for reading, writing and deleting, and closed
// when the reader goes. Forward: the entries come in file order (a fill), and the file is
// read ahead in large blocks instead of a system call or two per entry.
class TThumbDataReader {
public:
    explicit TThumbDataReader(const TVLThumbsDB& db, bool forward = false) : FDb(db), FForward(forward) {}
    std::optional<std::vector<std::uint8_t>> Read(std::int32_t index) {
        return FDb.readEntry(index, true, &FFile, FForward ? &FAhead : nullptr);
    }
    std::optional<std::vector<std::uint8_t>> Stream(std::int32_t index) {
        return FDb.readEntry(index, false, &FFile, FForward ? &FAhead : nullptr);
    }

private:
    const TVLThumbsDB& FDb;
    bool FForward;
    TReadOnlyFile FFile;
    std::unique_ptr<TReadAhead> FAhead; // reads FFile or the database's source: goes first
};

} // namespace orv
