/*
 * Builds one report for a thumbnail or icon cache file and writes reports as CSV rows or as one
 * JSON document. A walk over the file runs on the calling thread and hands the data it meets to a
 * pool that computes checksums, hashes and decode results; these are joined again by record
 * number. The index file beside the cache then decides whether a record counts as current or
 * stale, and the window's own entry numbers are matched by data position and size. Cancellation
 * travels as an exception up to the public builder, which turns it into an empty result with a
 * reason. The writers work from finished reports and read no cache file themselves.
 */
#include "CacheReport.h"

#include "EvidenceFile.h"
#include "FileIO.h"
#include "Job.h"
#include "OrderedWork.h"
#include "OutputStack.h"
#include "Sha256.h"
#include "TextUtils.h"
#include "VLThumbsDB.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_set>

namespace orv::report {

namespace fs = std::filesystem;

namespace {

// Index files are small; anything larger is not read into memory.
constexpr std::uint64_t kIdxReadLimit = 256ull << 20;

std::string utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

// rfind with start position 0 can match at the very beginning only, so a miss does not search the
// rest of the string.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // the bytes of non-ASCII UTF-8 text become where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string fileNameUtf8(const fs::path& p) { return utf8(p.filename().u16string()); }

// The index file beside a cache, by the cache's family.
fs::path idxBeside(const fs::path& cache) {
    // The comparison ignores case: IconCache_48.db leads to iconcache_idx.db. A cache with some
    // other name, a renamed one for instance, is paired with thumbcache_idx.db.
    const std::string name = lower(fileNameUtf8(cache));
    return cache.parent_path() / (startsWith(name, "iconcache_") ? "iconcache_idx.db" : "thumbcache_idx.db");
}

std::optional<std::vector<std::uint8_t>> readSmall(const TReadOnlyFile& f, std::uint64_t limit) {
    const std::int64_t size = f.Size();
    // The size is checked before the buffer is allocated, so the limit also bounds the memory
    // used. A file that gives fewer bytes than its size promised counts as unreadable, not as a
    // shorter index.
    if (size < 0 || static_cast<std::uint64_t>(size) > limit)
        return std::nullopt;
    std::vector<std::uint8_t> b(static_cast<std::size_t>(size));
    if (f.ReadAt(0, b.data(), b.size()) != size)
        return std::nullopt;
    return b;
}

// Fills idxFile, idx and idxNote of a report whose path and header are already set. No index
// beside the cache leaves all three empty. A non-empty idxNote has an effect beyond its text:
// buildFileReport then ignores the index and reports records as unindexed.
void loadIdx(TFileReport& r, const std::string& given, const TReportOptions& options) {
    const fs::path idxPath = idxBeside(r.path);
    std::unique_ptr<TEvidenceFile> ev;
    std::string why;
    // With openBeside set, the path is looked up through that function and the file system is not
    // asked. A null answer means no index and leaves no note.
    if (options.openBeside) {
        ev = options.openBeside(idxPath);
        if (!ev)
            return;
    } else if (!FileExists(idxPath)) {
        return;
    }
    // The index is shown in the folder as the user typed it, not as r.path spells it:
    // caches/thumbcache_96.db gives caches/thumbcache_idx.db.
    fs::path givenIdx = fs::path(Utf8ToUtf16(given)).parent_path() / idxPath.filename();
    r.idxFile = utf8(givenIdx.u16string());
    if (!options.openBeside)
        ev = TEvidenceFile::Open(idxPath, why);
    if (!ev) {
        r.idxNote = "Index nicht lesbar: " + why;
        return;
    }
    const auto bytes = readSmall(ev->File(), kIdxReadLimit);
    if (!bytes) {
        r.idxNote = "Index nicht lesbar";
        return;
    }
    // On a version mismatch idx stays set, so the JSON still lists its slots, but the note keeps
    // it from deciding any record's state.
    r.idx = fmt::ParseIdx(*bytes);
    if (!r.idx)
        r.idxNote = "Index hat kein bekanntes Format";
    else if (r.header && r.idx->version != r.header->version)
        r.idxNote = "Index hat Version " + std::to_string(r.idx->version) + ", die Datenbank " +
                    std::to_string(r.header->version);
}

// What the pool finds out about one record's data. An unset dataChecksum means nothing was
// computed: the record had no data, the data could not be read, or the job was cancelled. An unset
// decodes otherwise means that no decoder was given.
struct TDataResult {
    std::optional<std::uint64_t> dataChecksum;
    std::string sha256;
    std::optional<bool> decodes;
    bool unreadable = false;
};

// Hashing (and decoding) of the records' data on the pool while the walk goes on, and on
// this thread too once it has ended. Workers take runs of records in file order, so each
// one's reads go forward through the file.
class TDataWork {
public:
    // Keeps references to the file and the options, so both must outlive this object. The limits
    // bound how far the walk gets ahead; 16u << 20 is 16 MiB, set against the held bytes that Add
    // passes with each job.
    TDataWork(const TReadOnlyFile& file, const TReportOptions& options)
        : FFile(file), FOptions(options),
          FWork([this](TSource& src, std::span<TJob* const> run) { examineRun(src, run); },
                TOrderedWorkLimits{.run = 32, .ahead = 512, .aheadWeight = 16u << 20, .threads = 7}) {}

    // bytes: the data in place, kept by lease; without a lease the data is read again. The
    // walk runs ahead of the hashing only so far: then it helps rather than hold more of
    // the file (each block a lease keeps is one more to allocate and fill).
    void Add(std::uint64_t record, std::uint64_t hash, std::uint64_t offset, fmt::ByteSpan bytes,
             std::shared_ptr<const void> lease) {
        // Taken before the call below because that call moves lease away, and the order in which
        // function arguments are evaluated is not fixed. Inside the braces the order is left to
        // right, so there the lease is tested before it is moved. A job without a lease keeps no
        // data in memory and weighs 0.
        const std::size_t held = lease ? bytes.size() : 0;
        FWork.Add({record, hash, offset, bytes.size(), lease ? bytes.data() : nullptr, std::move(lease), {}}, held);
    }

    // Waits for every record's data and gives the results by record.
    std::vector<TDataResult> Finish(std::size_t records) {
        // Jobs are put in place by their record number, so the order in which they finished does
        // not matter. A record that had no job keeps a default result, and callers can index by
        // record without a lookup.
        std::vector<TJob> jobs = FWork.Finish();
        std::vector<TDataResult> results(records);
        for (TJob& job : jobs)
            if (job.record < records)
                results[static_cast<std::size_t>(job.record)] = std::move(job.result);
        return results;
    }

private:
    // One record's data to examine. A null bytes means the data must be read from the file at
    // offset; otherwise bytes points into memory that stays valid only as long as lease is held.
    struct TJob {
        std::uint64_t record, hash, offset;
        std::size_t size;
        const std::uint8_t* bytes;
        std::shared_ptr<const void> lease;
        TDataResult result;
    };
    // Reading state handed on from job to job. The file source is made at the first job that needs
    // it, since jobs with leased bytes read nothing, and the buffer keeps its capacity for the
    // next record.
    struct TSource {
        std::optional<TFileSource> src;
        std::vector<std::uint8_t> buffer;
    };

    void examineRun(TSource& s, std::span<TJob* const> run) const {
        for (TJob* job : run)
            examine(s.src, s.buffer, *job);
    }

    // Gets the data by the cheapest way that works: the leased bytes, then a look into the
    // source's own block, then a read into buffer. It changes only the job, source and buffer it
    // was given, which is what lets several threads run it at once. The callbacks in the options
    // are called from here, so they must cope with calls from different threads.
    void examine(std::optional<TFileSource>& src, std::vector<std::uint8_t>& buffer, TJob& job) const {
        const std::uint8_t* bytes = job.bytes;
        if (!bytes) {
            if (!src)
                src.emplace(FFile);
            bytes = src->Peek(job.offset, job.size);
        }
        if (!bytes) {
            try {
                // A record can claim up to 4 GiB. If the memory is not there, the buffer is
                // dropped and this record alone becomes unreadable, while the report goes on.
                buffer.resize(job.size);
                if (src->Read(job.offset, buffer.data(), job.size))
                    bytes = buffer.data();
            } catch (const std::bad_alloc&) {
                buffer = {};
            }
        }
        if (!bytes) {
            job.result.unreadable = true; // read in the walk, gone now: the file changed underneath
            return;
        }
        const fmt::ByteSpan data(bytes, job.size);
        if (FOptions.job && FOptions.job->Cancelled()) {
            job.lease.reset(); // the build gives none: the rest is not worth hashing
            return;
        }
        job.result.dataChecksum = fmt::DataChecksum(data);
        if (FOptions.recordSha256) {
            TSha256 sha;
            sha.Update(data);
            job.result.sha256 = DigestHex(sha.Final());
        }
        if (FOptions.decodes)
            job.result.decodes = FOptions.decodes(data);
        // The data is valid during this call only: the lease is given up right after it and the
        // buffer is reused for the next record. The hash string is empty when recordSha256 is off.
        if (FOptions.onRecordData)
            FOptions.onRecordData({job.record, job.hash, data, &job.result.sha256});
        // Released here rather than with the job, because jobs are kept until Finish collects
        // them; otherwise blocks of the file would pile up in memory until the end of the walk.
        job.lease.reset();
    }

    const TReadOnlyFile& FFile;
    const TReportOptions& FOptions;
    // Declared after the two references so that they are bound before the pool exists and can call
    // examineRun.
    TOrderedWork<TJob, TSource> FWork;
};

} // namespace

// These words are values in the CSV and JSON output, so changing one changes the report format.
// The switch has no default label, which lets compilers warn when a new state has no name here.
const char* StateName(TRecordState s) {
    switch (s) {
    case TRecordState::Free: return "free";
    case TRecordState::Unindexed: return "unindexed";
    case TRecordState::Current: return "current";
    case TRecordState::Stale: return "stale";
    }
    return "";
}

// As with StateName, the words are output values. A value outside the enumeration reads as "chain"
// here, where StateName gives an empty text.
const char* OriginName(TRecordOrigin o) {
    switch (o) {
    case TRecordOrigin::Chain: return "chain";
    case TRecordOrigin::Scan: return "scan";
    case TRecordOrigin::DeletedFile: return "deleted-file";
    case TRecordOrigin::Carved: return "carved";
    }
    return "chain";
}

// Overwrites the origin of rows already built, so the difference between chain and scan is gone
// afterwards. It has to run after the build, because entry numbers are given only to rows whose
// origin is still Chain.
void TFileReport::MarkDeletedFile() {
    for (TReportRow& row : rows) {
        row.origin = TRecordOrigin::DeletedFile;
        row.notes.Add(TRecordNote::ClustersMayHoldOtherData);
    }
}

std::string Hex64(std::uint64_t v) { return out::Hex64(v); }

std::string EntryFileName(const fs::path& cacheFile, std::uint64_t record, std::uint64_t hash,
                          const std::string& kind) {
    return out::EntryName(cacheFile, record, hash, kind);
}

// A record whose header could not be read is named with hash 0. The name is built from the path
// that was opened, not from the text the user gave.
std::string EntryFileName(const TFileReport& file, const TReportRow& row) {
    return EntryFileName(file.path, row.record, row.header ? row.header->hash : 0, row.kind);
}

// Compares the whole signature, unlike ThumbKindOf, which looks at two bytes and falls back to
// bitmap. Data starting FF D8 00 is a JPEG for ThumbKindOf but has an empty kind here.
std::string SignatureKind(fmt::ByteSpan d) {
    const TThumbKindInfo* k = ThumbKindBySignature(d);
    return k ? k->name : "";
}

std::optional<std::string> TFileReport::CacheTypeName() const {
    if (!header)
        return std::nullopt;
    return fmt::CacheTypeName(header->version, header->cacheType);
}

std::optional<TFileReport> BuildFileReport(const fs::path& path, const std::string& given,
                                           const TReportOptions& options, std::string& why) {
    // Shared ownership lets the report keep the evidence open after this call when keepEvidence
    // asks for it. Otherwise this is the last owner, and the evidence goes when the function
    // returns.
    std::shared_ptr<const TEvidenceFile> ev = TEvidenceFile::Open(path, why);
    if (!ev)
        return std::nullopt;
    auto r = BuildFileReport(*ev, given, options, why);
    if (r && options.keepEvidence)
        r->evidence = std::move(ev);
    return r;
}

// An input without an open function is an ordinary file and takes the path overload. The others
// are opened through the input itself, and image, volume and user are filled in for them alone.
std::optional<TFileReport> BuildInputReport(const TInput& in, const TReportOptions& options, std::string& why) {
    if (!in.open)
        return BuildFileReport(in.path, in.given, options, why);
    std::shared_ptr<const TEvidenceFile> ev = in.open(why);
    if (!ev)
        return std::nullopt;
    // A copy, because openBeside belongs to this one input while the caller's options may serve
    // further inputs.
    TReportOptions inImage = options;
    inImage.openBeside = in.openBeside;
    auto r = BuildFileReport(*ev, in.given, inImage, why);
    if (!r)
        return r;
    r->image = in.image;
    r->volume = in.volume;
    r->user = in.user;
    if (in.deletedFile)
        r->MarkDeletedFile();
    if (options.keepEvidence)
        r->evidence = std::move(ev);
    return r;
}

namespace {

// Does the work for the public overload and lets EJobCancelled pass through. The steps depend on
// their order: the walk sets the header the index is checked against, and Finish must have
// returned before rows take the pool's results.
std::optional<TFileReport> buildFileReport(const TEvidenceFile& evidence, const std::string& given,
                                           const TReportOptions& options, std::string& why) {
    TJob* const job = options.job;
    const TEvidenceFile* ev = &evidence;
    TFileReport r;
    r.file = given;
    r.path = evidence.Path();
    // Blocks of 1 MiB, so that few are held while the other cores hash them.
    const TFileSource src(ev->File(), 1 << 20, true);
    r.fileSize = src.Size();
    // Progress is counted in bytes of the file. The hash pass and the walk both report positions
    // within this same total.
    if (job) {
        job->SetTotal(r.fileSize);
        job->SetDone(0);
    }

    if (options.fileSha256) {
        TSha256 sha;
        std::vector<std::uint8_t> chunk(1 << 20);
        for (std::uint64_t pos = 0; pos < r.fileSize;) {
            if (job) {
                job->ThrowIfCancelled();
                job->SetDone(pos);
            }
            // The last piece is cut to what remains: 2,621,440 bytes are read as 1,048,576 twice
            // and then 524,288. The minimum is taken in 64 bits before narrowing, so a large file
            // does not wrap where size_t has 32 bits.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), r.fileSize - pos));
            if (!src.Read(pos, chunk.data(), n)) {
                why = "Lesefehler";
                return std::nullopt;
            }
            sha.Update({chunk.data(), n});
            pos += n;
        }
        r.fileSha256 = DigestHex(sha.Final());
    }

    // The walk on this thread: fields, checksums, kinds. Hashing and decoding, most of
    // the work, follow on all cores.
    std::vector<std::string> kinds;
    // The data checksums too: they are computed where the data is hashed.
    TDataWork dataJobs(ev->File(), options);
    TWalkOptions walkOptions;
    walkOptions.deferDataChecksum = true;
    // Called by the walk on this thread for a record's data. It notes the kind while the bytes are
    // at hand and passes the rest of the work to the pool.
    walkOptions.onData = [&](const TRecordInfo& rec, fmt::ByteSpan data) {
        if (job) {
            // Between records: the walk has no other place to stop at.
            job->ThrowIfCancelled();
            job->SetDone(rec.dataOffset + data.size());
        }
        // The number of records is not known during the walk, so the list grows up to the record
        // at hand. Records passed over in between get an empty kind.
        if (kinds.size() <= rec.record)
            kinds.resize(static_cast<std::size_t>(rec.record) + 1);
        kinds[static_cast<std::size_t>(rec.record)] = SignatureKind(data);
        // Empty data gets no job, so its checksum and hash stay unset. The lease keeps the bytes
        // valid after this callback returns; if the source grants none, the worker reads them
        // again from dataOffset.
        if (!data.empty())
            dataJobs.Add(rec.record, rec.header ? rec.header->hash : 0, rec.dataOffset, data,
                         src.Lease(data.data(), data.size()));
    };
    TWalkReport walk = WalkCache(src, walkOptions);
    r.header = walk.fileHeader;
    r.chainEnd = walk.chainEnd;
    r.note = walk.note;
    // A file that is not supported gives a report with header, chain end and note but no rows. The
    // index lookup below dereferences r.header without a check and relies on this return.
    if (!r.Supported())
        return r;
    // Done before Finish, so the index is read while the pool is still hashing.
    loadIdx(r, given, options);
    // Brings the list to the full record count, as trailing records without data never reached
    // onData. The row loop indexes it by record number.
    kinds.resize(walk.records.size());
    std::vector<TDataResult> results = dataJobs.Finish(walk.records.size());
    if (job)
        job->ThrowIfCancelled(); // results of records skipped since are missing

    // Entry numbers as the window gives them, for the files it opens.
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::int32_t> entryOf;
    std::array<std::uint8_t, ThumbFileHeaderSize> head{};
    if (src.Read(0, head.data(), head.size()) && IsKnownThumbHeader(head)) {
        // Entry numbers count only records with data, so they drift away from record numbers: if
        // record 1 of 0, 1 and 2 is empty, record 2 is entry 1. They are therefore matched by data
        // offset and size. emplace keeps the first entry for a repeated key, which is the lowest
        // number.
        const auto entries = TVLThumbsDB::EntriesFromWalk(walk, src);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entryOf.emplace(std::make_pair(std::uint64_t{entries[i].fileOffset}, entries[i].Datasize),
                            static_cast<std::int32_t>(i));
    }

    std::unordered_set<std::uint64_t> indexedOffsets;
    // Any note from loadIdx rules the index out, a version mismatch included, because offsets from
    // an index that does not belong to this cache would mark records falsely as stale.
    const bool idxUsable = r.idx && r.idxNote.empty();
    if (idxUsable) {
        // A slot holds one offset per cache type, and only the column of this file's type refers
        // to this file. The size check covers a type number beyond the columns the index has.
        for (const auto& slot : r.idx->slots)
            if (r.header->cacheType < slot.offsets.size())
                indexedOffsets.insert(slot.offsets[r.header->cacheType]);
    }

    r.rows.reserve(walk.records.size());
    // Results and kinds are looked up by rec.record and their strings are moved out, so each
    // record number may occur only once in the walk.
    for (auto& rec : walk.records) {
        TReportRow row;
        row.record = rec.record;
        row.offset = rec.offset;
        row.header = rec.header;
        row.identifier = utf8(rec.identifier);
        row.dataOffset = rec.dataOffset;
        row.headerCrcComputed = rec.headerChecksumComputed;
        row.origin = rec.origin;
        row.notes = rec.notes;
        TDataResult& data = results[static_cast<std::size_t>(rec.record)];
        // The walk was told to leave data checksums to the pool, so the pool's value replaces this
        // one where there is one. The comparison with the stored checksum is made here for the
        // same reason.
        row.dataCrcComputed = rec.dataChecksumComputed;
        if (data.dataChecksum) {
            row.dataCrcComputed = data.dataChecksum;
            if (rec.header && rec.header->dataChecksum != *data.dataChecksum)
                row.notes.Add(TRecordNote::DataChecksumWrong);
        }
        if (rec.header && rec.header->dataSize > 0)
            row.sha256 = std::move(data.sha256);
        row.kind = std::move(kinds[static_cast<std::size_t>(rec.record)]);
        row.decodes = data.decodes;
        if (data.unreadable) {
            row.sha256.clear();
            row.notes.Add(TRecordNote::DataUnreadable);
        }
        // Records found by scanning get no entry number, even if their data position and size
        // match an entry, since the window's index follows the chain.
        if (rec.origin == TRecordOrigin::Chain && rec.header && rec.header->dataSize > 0) {
            if (auto it = entryOf.find({rec.dataOffset, rec.header->dataSize}); it != entryOf.end())
                row.entry = it->second;
        }
        // The order of the tests matters: a record with hash 0 is free whether or not an index is
        // usable, and even if a slot points at its offset. Without a usable index nothing can be
        // called current or stale.
        if (rec.header && rec.header->hash == 0)
            row.state = TRecordState::Free;
        else if (!idxUsable)
            row.state = TRecordState::Unindexed;
        else
            row.state = indexedOffsets.count(rec.offset) ? TRecordState::Current : TRecordState::Stale;
        r.rows.push_back(std::move(row));
    }
    // The last record's data need not reach the end of the file, so progress is brought to the
    // total here.
    if (job)
        job->SetDone(r.fileSize);
    return r;
}

} // namespace

// Turns a cancellation into a reason and an empty result, so callers have a single way to handle
// both a cancelled and a failed build. Other exceptions pass through.
std::optional<TFileReport> BuildFileReport(const TEvidenceFile& evidence, const std::string& given,
                                           const TReportOptions& options, std::string& why) {
    try {
        return buildFileReport(evidence, given, options, why);
    } catch (const EJobCancelled&) {
        why = "abgebrochen";
        return std::nullopt;
    }
}

// A folder stands for the cache databases directly listed in it, while a file is taken under
// whatever name it has. Arguments keep their order and repeated ones are kept. A bad argument adds
// an error and the rest still go on.
std::vector<TInput> ExpandInputs(const std::vector<std::string>& args, std::vector<std::string>& errors) {
    std::vector<TInput> inputs;
    for (const std::string& a : args) {
        const fs::path p(Utf8ToUtf16(a));
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<std::pair<std::string, fs::path>> found;
            // Entries listed before an error are still used: the error is reported below and what
            // was found is added all the same.
            for (const TFolderEntry& e : ListFolder(p, ec)) {
                const std::string name = fileNameUtf8(e.path);
                const std::string low = lower(name);
                // Matching ignores case, so ThumbCache_96.db is taken, while thumbcache_idx.db
                // passes the first two tests and is dropped by the third. The length checks keep
                // the subtractions from wrapping on short names.
                const bool family = startsWith(low, "thumbcache_") || startsWith(low, "iconcache_");
                const bool db = low.size() > 3 && low.compare(low.size() - 3, 3, ".db") == 0;
                const bool idx = low.size() > 7 && low.compare(low.size() - 7, 7, "_idx.db") == 0;
                if (family && db && !idx && e.regular)
                    found.emplace_back(name, e.path);
            }
            if (ec)
                errors.push_back("Ordner nicht lesbar: " + a);
            // Sorted by the name as spelled, so the order of inputs does not depend on the order
            // in which the folder was listed.
            std::sort(found.begin(), found.end());
            for (auto& [name, path] : found) {
                // A folder typed with a trailing slash or backslash gets no second one; otherwise
                // the platform's separator is added. The cast is needed because that separator is
                // a wchar_t on Windows.
                const std::string sep = !a.empty() && (a.back() == '/' || a.back() == '\\')
                                            ? ""
                                            : std::string(1, static_cast<char>(fs::path::preferred_separator));
                std::string shown = a;
                shown += sep;
                shown += name;
                inputs.push_back({path, std::move(shown)});
            }
        } else if (FileExists(p)) {
            inputs.push_back({p, a});
        } else {
            errors.push_back("Datei nicht gefunden: " + a);
        }
    }
    return inputs;
}

// ---- CSV -----------------------------------------------------------------------------

std::string CsvField(const std::string& value, bool safeForSpreadsheet) {
    return out::CsvField(value, safeForSpreadsheet);
}

namespace {

template <class T>
std::string opt(const std::optional<T>& v) {
    return v ? std::to_string(*v) : std::string();
}

const char* boolText(bool b) { return b ? "true" : "false"; }

} // namespace

// The column list and the order of fields in WriteCsvRows must be changed together, as nothing
// checks one against the other.
void WriteCsvHeader(std::ostream& out) { out << kCsvColumns << "\r\n"; }

namespace {

// The CSV row is appended to one line buffer, field by field, without a string per field:
// a report of many records spends less on its text than on its hashes.
void appendNumber(std::string& s, std::integral auto v) {
    // 24 characters are enough for any 64-bit value: the longest, 18446744073709551615 or a
    // negative number of 19 digits with its sign, takes 20. The conversion therefore cannot run
    // out of room, and its error code is not looked at.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    s.append(buf, end);
}

} // namespace

// Writes one line per record in the order of the header's columns. A missing value leaves its
// field empty but its comma stays, so later columns do not shift.
void WriteCsvRows(std::ostream& out, const TFileReport& f, bool safeForSpreadsheet) {
    // These four fields are the same for all rows of a file, so they are escaped once and copied
    // into each line.
    const std::string file = CsvField(f.file, safeForSpreadsheet) + ',' + CsvField(f.image, safeForSpreadsheet) + ',' +
                             CsvField(f.volume, safeForSpreadsheet) + ',' + CsvField(f.user, safeForSpreadsheet);
    const std::string version = f.header ? std::to_string(f.header->version) : "";
    const std::string type = f.header ? std::to_string(f.header->cacheType) : "";
    std::string line;
    for (const TReportRow& r : f.rows) {
        const auto& h = r.header;
        line.clear();
        line += file;
        line += ',';
        appendNumber(line, r.record);
        line += ',';
        if (r.entry)
            appendNumber(line, *r.entry);
        line += ',';
        appendNumber(line, r.offset);
        line += ',';
        if (h)
            appendNumber(line, h->entrySize);
        line += ',';
        line += version;
        line += ',';
        line += type;
        line += ',';
        if (h)
            out::AppendHex64(line, h->hash);
        line += ',';
        // Free text goes through the CSV escaping. Numbers, hex values and the fixed words for
        // kind, origin and state are appended as they are.
        out::AppendCsvField(line, r.identifier, safeForSpreadsheet);
        line += ',';
        if (h && !h->extension.empty())
            out::AppendCsvField(line, Utf16ToUtf8(h->extension), safeForSpreadsheet);
        line += ',';
        if (h && h->width)
            appendNumber(line, *h->width);
        line += ',';
        if (h && h->height)
            appendNumber(line, *h->height);
        line += ',';
        if (h)
            appendNumber(line, r.dataOffset);
        line += ',';
        if (h)
            appendNumber(line, h->dataSize);
        line += ',';
        line += r.kind;
        line += ',';
        if (h) {
            out::AppendHex64(line, h->headerChecksum);
            line += ',';
            out::AppendHex64(line, r.headerCrcComputed);
            line += ',';
            line += boolText(r.HeaderCrcOk());
            line += ',';
            out::AppendHex64(line, h->dataChecksum);
        } else {
            // Stands in for four empty fields: stored, computed and compared header checksum, and
            // the stored data checksum. Four fields need three commas between them; the one after
            // them follows for both branches.
            line += ",,,";
        }
        line += ',';
        if (r.dataCrcComputed)
            out::AppendHex64(line, *r.dataCrcComputed);
        line += ',';
        if (h && r.dataCrcComputed)
            line += boolText(r.DataCrcOk());
        line += ',';
        line += r.sha256;
        line += ',';
        line += OriginName(r.origin);
        line += ',';
        line += StateName(r.state);
        line += ',';
        if (r.decodes)
            line += boolText(*r.decodes);
        line += ',';
        out::AppendCsvField(line, r.path, safeForSpreadsheet);
        line += ',';
        // Each of the three times brings its own comma, present or not, so the size after the loop
        // needs none in front of it.
        for (const auto& t : {r.pathModified, r.pathCreated, r.pathAccessed}) {
            if (t)
                line += FiletimeIsoUtc(*t);
            line += ',';
        }
        if (r.pathSize)
            line += std::to_string(*r.pathSize);
        line += ',';
        if (r.pathIndexed)
            line += FiletimeIsoUtc(*r.pathIndexed);
        line += ',';
        out::AppendCsvField(line, r.notes.Text(), safeForSpreadsheet);
        line += "\r\n";
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

// ---- JSON ----------------------------------------------------------------------------

std::string JsonString(const std::string& s) {
    std::string o;
    out::AppendJsonString(o, s);
    return o;
}

namespace {

// The value is written without quotes, so this suits numbers only; text goes through jstrOrNull.
template <class T>
std::string jopt(const std::optional<T>& v) {
    return v ? std::to_string(*v) : "null";
}

// The text argument is evaluated even when present is false, which is why callers guard it with
// their own test before touching a missing header.
std::string jstrOrNull(bool present, const std::string& s) { return present ? JsonString(s) : "null"; }
std::string jtimeOrNull(const std::optional<std::uint64_t>& t) {
    return t ? jstrOrNull(true, FiletimeIsoUtc(*t)) : "null";
}

// Writes the same keys for each record, with null for what is not known. Identifier, kind and note
// are strings throughout, possibly empty. The extension is null unless the file has the Vista
// version, which tells an empty extension apart from a format without one.
void writeRecord(std::ostream& out, const TFileReport& f, const TReportRow& r) {
    const auto& h = r.header;
    out << "{\"record\":" << r.record << ",\"entry\":" << jopt(r.entry) << ",\"offset\":" << r.offset
        << ",\"record_size\":" << (h ? std::to_string(h->entrySize) : "null")
        << ",\"hash\":" << jstrOrNull(h.has_value(), h ? Hex64(h->hash) : "")
        << ",\"identifier\":" << JsonString(r.identifier) << ",\"extension\":"
        << jstrOrNull(h && f.header && f.header->version == fmt::kVersionVista, h ? Utf16ToUtf8(h->extension) : "")
        << ",\"width\":" << (h ? jopt(h->width) : "null") << ",\"height\":" << (h ? jopt(h->height) : "null")
        << ",\"data_offset\":" << (h ? std::to_string(r.dataOffset) : "null")
        << ",\"data_size\":" << (h ? std::to_string(h->dataSize) : "null") << ",\"kind\":" << JsonString(r.kind)
        << ",\"header_crc_stored\":" << jstrOrNull(h.has_value(), h ? Hex64(h->headerChecksum) : "")
        << ",\"header_crc_computed\":" << jstrOrNull(h.has_value(), Hex64(r.headerCrcComputed))
        << ",\"header_crc_ok\":" << (h ? boolText(r.HeaderCrcOk()) : "null")
        << ",\"data_crc_stored\":" << jstrOrNull(h.has_value(), h ? Hex64(h->dataChecksum) : "")
        << ",\"data_crc_computed\":" << jstrOrNull(r.dataCrcComputed.has_value(), Hex64(r.dataCrcComputed.value_or(0)))
        << ",\"data_crc_ok\":" << (h && r.dataCrcComputed ? boolText(r.DataCrcOk()) : "null")
        << ",\"sha256\":" << jstrOrNull(!r.sha256.empty(), r.sha256)
        << ",\"origin\":" << JsonString(OriginName(r.origin)) << ",\"state\":" << JsonString(StateName(r.state))
        << ",\"decodes\":" << (r.decodes ? boolText(*r.decodes) : "null")
        << ",\"path\":" << jstrOrNull(!r.path.empty(), r.path) << ",\"path_modified\":" << jtimeOrNull(r.pathModified)
        << ",\"path_created\":" << jtimeOrNull(r.pathCreated) << ",\"path_accessed\":" << jtimeOrNull(r.pathAccessed)
        << ",\"path_size\":" << (r.pathSize ? std::to_string(*r.pathSize) : "null")
        << ",\"path_indexed\":" << jtimeOrNull(r.pathIndexed)
        << ",\"path_url\":" << jstrOrNull(!r.pathOrder.empty(), r.pathUrl)
        << ",\"path_name\":" << jstrOrNull(!r.pathOrder.empty(), r.pathName)
        << ",\"path_order\":" << jstrOrNull(!r.pathOrder.empty(), r.pathOrder)
        << ",\"note\":" << JsonString(r.notes.Text()) << "}";
}

void writeIdx(std::ostream& out, const TFileReport& f) {
    if (!f.idx) {
        out << "null";
        return;
    }
    const fmt::TIdxFile& idx = *f.idx;
    // The parser's own note wins over the one loadIdx set, so a version mismatch shows only when
    // the parser had nothing to say.
    out << "{\"file\":" << JsonString(f.idxFile) << ",\"version\":" << idx.version
        << ",\"slots_used\":" << idx.slotsUsed << ",\"slots_total\":" << idx.slotsTotal
        << ",\"note\":" << JsonString(idx.note.empty() ? f.idxNote : idx.note) << ",\"slots\":[";
    for (std::size_t i = 0; i < idx.slots.size(); ++i) {
        const auto& s = idx.slots[i];
        out << (i ? "," : "") << "{\"slot\":" << s.slot << ",\"hash\":" << JsonString(Hex64(s.hash))
            << ",\"flags\":" << s.flags << ",\"width\":" << jopt(s.width) << ",\"height\":" << jopt(s.height)
            << ",\"no_image\":" << (s.noImage ? boolText(*s.noImage) : "null") << ",\"offsets\":{";
        // A flag is needed because columns can be skipped: with offsets only in columns 2 and 5,
        // the comma belongs before column 5, which the column number alone does not tell.
        bool first = true;
        for (std::uint32_t t = 0; t < s.offsets.size(); ++t) {
            const std::uint32_t off = s.offsets[t];
            if (off == 0 || off == fmt::kIdxOffsetAbsent)
                continue;
            // The column number is the cache type, named by the index's own version. A type
            // without a name is written as its number, so its offset is not lost.
            const auto name = fmt::CacheTypeName(idx.version, t);
            out << (first ? "" : ",") << JsonString(name ? *name : std::to_string(t)) << ":" << off;
            first = false;
        }
        out << "}}";
    }
    out << "]}";
}

} // namespace

// Streams the document piece by piece instead of building it in memory. Separators are written
// before an element, not after it, so no list ends in a comma and an empty one comes out as [].
// Each record starts on a new line.
void WriteJson(std::ostream& out, const std::vector<TFileReport>& files, const TToolInfo& tool,
               const std::vector<TSearchIndexUse>& search) {
    out << "{\"tool\":{\"name\":" << JsonString(tool.name) << ",\"version\":" << JsonString(tool.version)
        << ",\"time_utc\":" << JsonString(tool.timeUtc) << "},\n\"search_index\":[";
    for (std::size_t i = 0; i < search.size(); ++i) {
        const TSearchIndexUse& s = search[i];
        out << (i ? ",\n" : "\n") << "{\"file\":" << JsonString(s.file)
            << ",\"sha256\":" << jstrOrNull(!s.sha256.empty(), s.sha256)
            << ",\"kind\":" << jstrOrNull(!s.kind.empty(), s.kind) << ",\"found_in_folder\":" << boolText(s.automatic)
            << ",\"items\":" << s.items << ",\"resolved_records\":" << s.records << ",\"resolved_hashes\":" << s.hashes
            << ",\"state\":" << jstrOrNull(!s.state.empty(), s.state)
            << ",\"condition\":" << jstrOrNull(!s.condition.empty(), s.condition)
            << ",\"error\":" << jstrOrNull(!s.error.empty(), s.error) << "}";
    }
    out << "],\n\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TFileReport& f = files[i];
        const auto& h = f.header;
        const auto typeName = f.CacheTypeName();
        out << (i ? ",\n" : "\n") << "{\"file\":" << JsonString(f.file)
            << ",\"image\":" << jstrOrNull(!f.image.empty(), f.image)
            << ",\"volume\":" << jstrOrNull(!f.volume.empty(), f.volume)
            << ",\"user\":" << jstrOrNull(!f.user.empty(), f.user) << ",\"size\":" << f.fileSize
            << ",\"sha256\":" << jstrOrNull(!f.fileSha256.empty(), f.fileSha256)
            << ",\"version\":" << (h ? std::to_string(h->version) : "null")
            << ",\"windows\":" << jstrOrNull(h.has_value(), h ? fmt::VersionWindowsName(h->version) : "")
            << ",\"cache_type\":" << (h ? std::to_string(h->cacheType) : "null")
            << ",\"cache_type_name\":" << jstrOrNull(typeName.has_value(), typeName.value_or("")) << ",\"header\":";
        if (h)
            out << "{\"size\":" << h->headerSize << ",\"first_record\":" << jopt(h->firstRecord)
                << ",\"available_record\":" << jopt(h->availableRecord) << ",\"record_count\":" << jopt(h->recordCount)
                << "}";
        else
            out << "null";
        out << ",\"chain_end\":" << f.chainEnd << ",\"note\":" << JsonString(FileNoteText(f.note)) << ",\"idx\":";
        writeIdx(out, f);
        out << ",\n\"records\":[";
        for (std::size_t k = 0; k < f.rows.size(); ++k) {
            out << (k ? ",\n" : "\n");
            writeRecord(out, f, f.rows[k]);
        }
        out << "]}";
    }
    out << "]}\n";
}

} // namespace orv::report
