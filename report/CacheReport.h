// The report rows: one per record of a cache, every field the format has, with both
// checksums, the data's SHA-256, where the record came from and whether the index file
// still points at it. Writers only format these rows.
#pragma once

#include "EvidenceFile.h"
#include "RecordWalk.h"
#include "ThumbFormat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orv {
class TJob;
}

namespace orv::report {

enum class TRecordState { Free, Unindexed, Current, Stale };
const char* StateName(TRecordState s);
const char* OriginName(TRecordOrigin o);

struct TReportRow {
    std::uint64_t record = 0;
    std::optional<std::int32_t> entry;
    std::uint64_t offset = 0;
    std::optional<fmt::TRecordHeader> header; // none: cut off
    std::string identifier;                   // UTF-8
    std::uint64_t dataOffset = 0;
    std::string kind; // png, jpg, bmp or empty
    std::uint64_t headerCrcComputed = 0;
    std::optional<std::uint64_t> dataCrcComputed;
    std::string sha256; // of the data; empty without data
    TRecordOrigin origin = TRecordOrigin::Chain;
    TRecordState state = TRecordState::Unindexed;
    std::optional<bool> decodes;
    // From the Windows Search index, when the record's id resolves there (else empty):
    std::string path;      // System.ItemPathDisplay
    std::string pathUrl;   // System.ItemUrl
    std::string pathName;  // System.ItemName
    std::string pathOrder; // which byte order of the id matched: "le" or "be"
    // The original file on a timeline, where the index holds it: FILETIME (UTC) and bytes.
    std::optional<std::uint64_t> pathModified; // System.DateModified
    std::optional<std::uint64_t> pathCreated;  // System.DateCreated
    std::optional<std::uint64_t> pathAccessed; // System.DateAccessed
    std::optional<std::uint64_t> pathSize;     // System.Size
    std::optional<std::uint64_t> pathIndexed;  // System.Search.GatherTime
    TRecordNotes notes;

    bool HeaderCrcOk() const { return header && header->headerChecksum == headerCrcComputed; }
    bool DataCrcOk() const { return header && dataCrcComputed && header->dataChecksum == *dataCrcComputed; }
};

struct TFileReport {
    std::string file; // as given (a folder input joined with the name)
    // A cache inside a disk image: the image as given, the volume ("p2@1048576": partition
    // number and byte offset), the profile folder's name. Empty for loose files.
    std::string image;
    std::string volume;
    std::string user;
    std::filesystem::path path;
    std::uint64_t fileSize = 0;
    std::string fileSha256; // empty unless asked for
    std::optional<fmt::TFileHeader> header;
    std::uint64_t chainEnd = 0;
    std::string idxFile; // the index file beside it, when there is one
    std::optional<fmt::TIdxFile> idx;
    std::string idxNote; // why the index beside it could not be used
    std::vector<TReportRow> rows;
    std::optional<TFileNote> note;
    // The evidence the rows were read from, kept open (with its one copy, if the cache was
    // locked) when the options asked for it, for a later pass over the stored bytes.
    std::shared_ptr<const TEvidenceFile> evidence;
    // The rows' origin: deleted-file for a deleted cache inside an image (each row also
    // gets a note that its clusters may hold other data since).
    void MarkDeletedFile();

    bool Supported() const { return header && fmt::IsSupportedVersion(header->version); }
    std::optional<std::string> CacheTypeName() const;
};

struct TReportOptions {
    bool fileSha256 = false;
    bool recordSha256 = true;
    bool keepEvidence = false; // TFileReport::evidence
    // Whether a record's data decodes (set by callers that have decoders).
    std::function<bool(fmt::ByteSpan)> decodes;
    // Called on any core, in no set order, for each record whose data was read, once its
    // checksum and SHA-256 (when asked for) are known. The bytes are valid only during
    // the call. Lets a caller use the data in the one pass that reads it.
    struct TRecordData {
        std::uint64_t record = 0;
        std::uint64_t hash = 0;
        fmt::ByteSpan data;
        const std::string* sha256 = nullptr; // hex; empty unless recordSha256
    };
    std::function<void(const TRecordData&)> onRecordData;
    // Progress (bytes of the file read so far, of its size) and the cancel request. A
    // cancelled build gives none, why "abgebrochen"; the phase text is the caller's.
    TJob* job = nullptr;
    // Opens the index file beside a cache that is no loose file (inside a disk image):
    // none when there is none. Unset: the index is looked for beside the path.
    std::function<std::unique_ptr<TEvidenceFile>(const std::filesystem::path& idxPath)> openBeside;
};

// Kind by the data's signature: png (the PNG signature), jpg (FF D8 FF), bmp ("BM"),
// or empty.
std::string SignatureKind(fmt::ByteSpan data);

// Reads one cache by the evidence rules. none, with the German reason in `why`, when the
// file cannot be read or options.job was cancelled; a file that is no cache gives a
// report without rows and a note.
std::optional<TFileReport> BuildFileReport(const std::filesystem::path& path, const std::string& given,
                                           const TReportOptions& options, std::string& why);
// The same over evidence already open.
std::optional<TFileReport> BuildFileReport(const TEvidenceFile& evidence, const std::string& given,
                                           const TReportOptions& options, std::string& why);

struct TInput {
    TInput() = default;
    TInput(std::filesystem::path p, std::string g) : path(std::move(p)), given(std::move(g)) {}
    std::filesystem::path path;
    std::string given;
    // A cache inside a disk image (the caller that found it fills these): open reads it in
    // place, openBeside its index file; image, volume and user go into the report.
    std::function<std::unique_ptr<TEvidenceFile>(std::string& why)> open;
    std::function<std::unique_ptr<TEvidenceFile>(const std::filesystem::path& idxPath)> openBeside;
    std::string image;
    std::string volume;
    std::string user;
    bool deletedFile = false;
};
// BuildFileReport for one input: a loose file by its path, a cache inside an image through
// its open, with image, volume, user and a deleted file's marks.
std::optional<TFileReport> BuildInputReport(const TInput& in, const TReportOptions& options, std::string& why);
// Files stay as given; a folder gives its thumbcache_*.db and iconcache_*.db files
// (not the *_idx.db ones), sorted by name. A missing input yields an error text.
std::vector<TInput> ExpandInputs(const std::vector<std::string>& args, std::vector<std::string>& errors);

// 16 lowercase hex digits.
std::string Hex64(std::uint64_t v);

// The name a record's stored bytes are saved under: <cache file stem>_<record>_<hash>.<kind>,
// "bin" for data of no known kind. Only letters, digits, '.', '-' and '_' (safe on Windows
// and Linux); anything else in the stem becomes '_'. Never uses the identifier.
std::string EntryFileName(const TFileReport& file, const TReportRow& row);
// The same from the cache's path and the record's number, hash and kind.
std::string EntryFileName(const std::filesystem::path& cacheFile, std::uint64_t record, std::uint64_t hash,
                          const std::string& kind);

inline constexpr const char* kCsvColumns =
    "file,image,volume,user,record,entry,offset,record_size,version,cache_type,hash,identifier,extension,width,height,"
    "data_offset,data_size,kind,header_crc_stored,header_crc_computed,header_crc_ok,data_crc_stored,"
    "data_crc_computed,data_crc_ok,sha256,origin,state,decodes,path,path_modified,path_created,path_accessed,"
    "path_size,path_indexed,note";

// One CSV field per RFC 4180: quoted when it holds a comma, a quote, CR or LF, the value
// itself kept exactly. With safeForSpreadsheet a field that a spreadsheet would take for
// a formula (starting with '=', '+', '-', '@', TAB or CR) gets a leading "'"; that
// changes the value, so it is only done when asked for (--safe-csv).
std::string CsvField(const std::string& s, bool safeForSpreadsheet = false);
// A JSON string literal: quotes, backslash and control characters escaped.
std::string JsonString(const std::string& s);

// RFC 4180: the header row, then one row per record, CRLF line ends.
void WriteCsvHeader(std::ostream& out);
void WriteCsvRows(std::ostream& out, const TFileReport& file, bool safeForSpreadsheet = false);

struct TToolInfo {
    std::string name;
    std::string version;
    std::string timeUtc; // ISO 8601
};

// A Windows Search index a run joined its rows with, and what it gave.
struct TSearchIndexUse {
    std::string file;          // as found or given, UTF-8
    std::string sha256;        // of the index file itself (not of its -wal); empty when not read
    std::string kind;          // "Windows.db" or "Windows.edb"; empty when unknown
    bool automatic = false;    // found in an input folder, not named by --search-index
    std::uint64_t items = 0;   // items with a thumbnail id
    std::uint64_t records = 0; // rows that got a path
    std::uint64_t hashes = 0;  // distinct hashes among them, over all caches of the run
    std::string error;         // German: why it could not be used; then nothing resolved
    std::string state;         // the database's shutdown state as a code ("dirty_shutdown"); empty when unknown
    std::string condition;     // German: that state and what the reader passed over; empty when unknown
};

// search lists the indexes used (an empty list: none).
void WriteJson(std::ostream& out, const std::vector<TFileReport>& files, const TToolInfo& tool,
               const std::vector<TSearchIndexUse>& search = {});

} // namespace orv::report
