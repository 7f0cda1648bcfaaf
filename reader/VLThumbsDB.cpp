#include "VLThumbsDB.h"

#include "FileIO.h"
#include "ReadAhead.h"
#include "RecordWalk.h"
#include "ThumbFormat.h"
#include "VLBaseUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

namespace orv {

namespace {

using fmt::Le32;

bool isSignature(const std::uint8_t* p) {
    return std::memcmp(p, fmt::kCacheSignature.data(), fmt::kCacheSignature.size()) == 0;
}

// Header word that recognition requires to be non-zero (the record count of version
// 21, the free record's offset of version 32).
constexpr std::size_t kRecognitionWord = 20;

enum class TRecordFailure { BeepAndContinue, Raise };

// The database object's entries, by its own rule, from the records the walk examined: from
// the end of the short header, record after record by each one's size; a record whose
// name runs past the end or does not decode is skipped (a beep) and the chain goes on
// only where a record starts right behind the bad part. Record starts stay below 2 GiB.
// Where the chain leaves the walk's (a size the walk distrusts), the records are
// examined at those places as the walk examines its own.
std::vector<TThumbCacheImageEntry> entriesFromWalk(const TWalkReport& walk, const TByteSource& src,
                                                   TRecordFailure onFailure, std::vector<TThumbKind>* kinds) {
    std::vector<TThumbCacheImageEntry> out;
    const std::uint64_t size = src.Size();
    std::array<std::uint8_t, ThumbFileHeaderSize> head{};
    if (size < head.size() || !src.Read(0, head.data(), head.size()) || !isSignature(head.data()))
        return out; // no signature, or the header cut short: nothing to index
    const std::uint32_t version = Le32(head.data() + fmt::kVersionOffset);
    const fmt::TRecordLayout& layout = fmt::SeedRecordLayout(version);
    const bool reuse = walk.layout && *walk.layout == layout;
    // The fields the rule needs end with the data size; a record cut off before that ends it.
    const std::uint64_t fixedFields = layout.dataSize + 4;
    out.reserve(walk.records.size());
    std::size_t next = 0;
    std::uint64_t pos = ThumbFileHeaderSize;
    std::vector<std::uint8_t> nameBytes;
    while (pos <= size && size - pos >= 4) {
        const std::uint64_t s = pos;
        const TRecordInfo* r = nullptr;
        std::optional<TRecordInfo> own;
        if (reuse) {
            while (next < walk.records.size() && walk.records[next].origin == TRecordOrigin::Chain &&
                   walk.records[next].offset < s)
                ++next;
            if (next < walk.records.size() && walk.records[next].origin == TRecordOrigin::Chain &&
                walk.records[next].offset == s)
                r = &walk.records[next];
        }
        if (!r) {
            std::array<std::uint8_t, 4> sig{};
            if (!src.Read(s, sig.data(), sig.size()) || !isSignature(sig.data()))
                break;
        }
        if (s > ThumbMaxRecordStart || size - s < fixedFields)
            break; // beyond a signed 32-bit record start, or the fixed fields cut short
        if (!r) {
            own = ExamineRecordAt(src, layout, s);
            if (own)
                r = &*own;
        }

        auto fail = [&](const char* what, std::uint64_t resumeAt) {
            if (onFailure == TRecordFailure::Raise)
                throw EThumbDBError(what);
            MessageBeepDefault();
            pos = resumeAt; // always beyond s
        };
        const std::uint64_t nameStart = s + layout.headerSize;
        if (!r || !r->header) { // the header itself runs past the end, and the name with it
            fail("Eintragsname reicht über das Dateiende hinaus", nameStart);
            continue;
        }
        const fmt::TRecordHeader& h = *r->header;
        const std::uint32_t nameLen = h.identifierSize;
        if (nameStart > size || nameLen > size - nameStart) {
            fail("Eintragsname reicht über das Dateiende hinaus", nameStart);
            continue;
        }
        std::u16string name;
        bool decoded = false;
        if (!r->notes.Has(TRecordNote::IdentifierCut) && !r->notes.Has(TRecordNote::IdentifierUnreadable)) {
            name = r->identifier;
            decoded = r->identifierValid;
        } else {
            // Longer than the walk reads an identifier: the whole name, as the entry keeps it.
            try {
                nameBytes.resize(nameLen);
                if (!src.Read(nameStart, nameBytes.data(), nameLen)) {
                    fail("Eintragsname nicht lesbar", nameStart);
                    continue;
                }
                decoded = DecodeIdentifier(nameBytes, name);
            } catch (const std::bad_alloc&) {
                // An absurd name length inside a huge file: this record is lost, not the index.
                nameBytes = {};
                fail("Kein Speicher für den Eintragsnamen", nameStart);
                continue;
            } catch (const std::length_error&) {
                nameBytes = {};
                fail("Kein Speicher für den Eintragsnamen", nameStart);
                continue;
            }
        }
        if (!decoded) {
            fail("Eintragsname nicht dekodierbar", nameStart + nameLen);
            continue;
        }
        const std::uint64_t dataOffset = nameStart + nameLen + h.paddingSize;
        if (h.dataSize > 0) {
            if (dataOffset > 0xFFFFFFFFu) {
                fail("Datenposition außerhalb des adressierbaren Bereichs", dataOffset);
                continue;
            }
            out.push_back({version, std::move(name), static_cast<std::uint32_t>(dataOffset), h.dataSize});
            if (kinds) // the walk read the lead bytes with the header
                kinds->push_back(ThumbKindOf(std::span<const std::uint8_t>(r->lead.data(), r->leadSize)));
        }
        if (h.entrySize == 0)
            break; // would read the same record forever
        pos = s + h.entrySize;
    }
    return out;
}

// The walk the database object's entries come from: headers and names only.
std::vector<TThumbCacheImageEntry> indexSource(const TByteSource& src, TRecordFailure onFailure,
                                               std::vector<TThumbKind>* kinds) {
    std::array<std::uint8_t, ThumbFileHeaderSize> head{};
    if (!src.Read(0, head.data(), head.size()))
        return {};
    TWalkOptions options;
    options.scan = false;
    options.readData = false;
    options.forceLayout = &fmt::SeedRecordLayout(Le32(head.data() + fmt::kVersionOffset));
    const TWalkReport walk = WalkCache(src, options);
    return entriesFromWalk(walk, src, onFailure, kinds);
}

std::optional<std::vector<std::uint8_t>> readWhole(const TReadOnlyFile& f) {
    const std::int64_t size = f.Size();
    if (size < 0)
        return std::nullopt;
    try {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
        if (f.ReadAt(0, data.data(), data.size()) != size)
            return std::nullopt;
        return data;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

Path fileNamePart(const Path& p) {
    // The text after the last delimiter (or drive colon on Windows).
    return p.filename();
}

} // namespace

namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kJpegSignature[] = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t kBmpSignature[] = {'B', 'M'};

constexpr TThumbKindInfo kKinds[] = {
    {TThumbKind::Png, "png", u".png", kPngSignature},
    {TThumbKind::Jpeg, "jpg", u".jpg", kJpegSignature},
    {TThumbKind::Bitmap, "bmp", u".bmp", kBmpSignature},
};

const TThumbKindInfo& kindInfo(TThumbKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind)
            return k;
    return kKinds[2];
}

bool startsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

} // namespace

std::span<const TThumbKindInfo> ThumbKinds() { return kKinds; }

TThumbKind ThumbKindOf(std::span<const std::uint8_t> data) {
    for (const auto& k : kKinds)
        if (k.kind != TThumbKind::Bitmap && startsWith(data, k.signature.first(2)))
            return k.kind;
    return TThumbKind::Bitmap;
}

const char* ThumbKindName(TThumbKind kind) { return kindInfo(kind).name; }

const char16_t* ThumbKindExtension(TThumbKind kind) { return kindInfo(kind).extension; }

const TThumbKindInfo* ThumbKindBySignature(std::span<const std::uint8_t> data) {
    for (const auto& k : kKinds)
        if (startsWith(data, k.signature))
            return &k;
    return nullptr;
}

bool IsKnownThumbHeader(std::span<const std::uint8_t> head) {
    if (head.size() < ThumbFileHeaderSize || !isSignature(head.data()))
        return false;
    const std::uint32_t version = Le32(head.data() + fmt::kVersionOffset);
    return (version == ThumbVersionWin7 || version == ThumbVersionWin10) && Le32(head.data() + kRecognitionWord) > 0;
}

Path TVLThumbsDB::TempCopyPathFor(const Path& AThumbFile) {
    const Path dir = PrivateTempDir();
    return dir.empty() ? Path() : dir / fileNamePart(AThumbFile);
}

void TVLThumbsDB::adopt(std::unique_ptr<TEvidenceFile> evidence) {
    FEvidence = std::move(evidence);
    if (FEvidence && FEvidence->IsCopy()) {
        FbIsTemp = true;
        FTempFileName = FEvidence->ReadPath();
        FThumbfile = FTempFileName;
    }
}

namespace {
// The database object's copy of a locked cache carries the cache's own name.
std::unique_ptr<TEvidenceFile> openForDb(const Path& AThumbFile, Path& copyPath, std::error_code* openError = nullptr) {
    TEvidenceAttempt attempt;
    attempt.copyName = TCopyName::FileName;
    auto ev = TEvidenceFile::Open(AThumbFile, attempt);
    copyPath = attempt.copyPath;
    if (openError)
        *openError = attempt.openError;
    return ev;
}
} // namespace

std::unique_ptr<TVLThumbsDB> TVLThumbsDB::CreateBuffered(const Path& AThumbFile, std::vector<TThumbKind>* entryKinds) {
    if (AThumbFile.empty() || !FileExists(AThumbFile))
        return std::unique_ptr<TVLThumbsDB>(new TVLThumbsDB());
    Path copyPath;
    auto ev = openForDb(AThumbFile, copyPath);
    std::unique_ptr<TVLThumbsDB> db = CreateBuffered(std::move(ev), entryKinds);
    db->FThumbfile = db->FbIsTemp ? db->FTempFileName : AThumbFile;
    db->FTempFileName = copyPath;
    return db;
}

std::unique_ptr<TVLThumbsDB> TVLThumbsDB::CreateBuffered(std::unique_ptr<TEvidenceFile> evidence,
                                                         std::vector<TThumbKind>* entryKinds) {
    std::unique_ptr<TVLThumbsDB> db(new TVLThumbsDB());
    if (!evidence)
        return db;
    db->FThumbfile = evidence->Path();
    db->adopt(std::move(evidence));
    const TReadOnlyFile& f = db->FEvidence->File();
    if (f.Size() >= 0) {
        const TFileSource src(f);
        db->ThumbnailImages = indexSource(src, TRecordFailure::BeepAndContinue, entryKinds);
    }
    db->FEvidence->CloseFile(); // each read opens the file anew, as the object always has
    return db;
}

std::vector<TThumbCacheImageEntry> TVLThumbsDB::EntriesFromWalk(const TWalkReport& walk, const TByteSource& src) {
    return entriesFromWalk(walk, src, TRecordFailure::BeepAndContinue, nullptr);
}

std::vector<TThumbCacheImageEntry> TVLThumbsDB::IndexEntries(const TReadOnlyFile& f) {
    if (f.Size() < 0)
        return {};
    const TFileSource src(f);
    return indexSource(src, TRecordFailure::BeepAndContinue, nullptr);
}

std::unique_ptr<TVLThumbsDB> TVLThumbsDB::Create(const Path& AThumbFile) {
    std::unique_ptr<TVLThumbsDB> db(new TVLThumbsDB());
    if (AThumbFile.empty() || !FileExists(AThumbFile))
        return db;
    db->FThumbfile = AThumbFile;
    Path copyPath;
    db->adopt(openForDb(AThumbFile, copyPath));
    db->FTempFileName = copyPath;
    if (!db->FEvidence)
        return db;
    const std::optional<std::vector<std::uint8_t>> data = readWhole(db->FEvidence->File());
    db->FEvidence->CloseFile();
    if (!data)
        return db;
    const TSpanSource src(*data);
    db->ThumbnailImages = indexSource(src, TRecordFailure::Raise, nullptr); // db's destructor wipes on error
    return db;
}

TVLThumbsDB::~TVLThumbsDB() {
    ThumbnailImages.clear();
    FEvidence.reset(); // wipes our copy, if we made one
}

bool TVLThumbsDB::IsKnownThumbDB(const Path& aFileName) {
    std::error_code ignored;
    return IsKnownThumbDB(aFileName, ignored);
}

bool TVLThumbsDB::IsKnownThumbDB(const Path& aFileName, std::error_code& readError) {
    readError.clear();
    if (aFileName.empty() || !FileExists(aFileName))
        return false;
    Path copyPath;
    std::error_code openError;
    const auto ev = openForDb(aFileName, copyPath, &openError);
    if (!ev) {
        // Why the file itself could not be read, not why no copy could be made.
        readError = openError;
        return false;
    }
    return IsKnownThumbDB(*ev, readError);
}

bool TVLThumbsDB::IsKnownThumbDB(const TEvidenceFile& evidence, std::error_code& readError) {
    readError.clear();
    std::array<std::uint8_t, 30> head{};
    const std::int64_t got = evidence.File().ReadAt(0, head.data(), head.size());
    if (got < 0) {
        readError = std::make_error_code(std::errc::io_error);
        return false;
    }
    return IsKnownThumbHeader(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(got)));
}

std::optional<std::vector<std::uint8_t>> TVLThumbsDB::readEntry(std::int32_t index, bool throwOnCopyFailure,
                                                                TReadOnlyFile* open,
                                                                std::unique_ptr<TReadAhead>* ahead) const {
    if (index < 0)
        throw std::out_of_range("Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
    if (ThumbnailImages.empty() || index >= NumThumbs())
        return std::nullopt;
    const TThumbCacheImageEntry entry = ThumbnailImages[static_cast<std::size_t>(index)];
    TReadOnlyFile own;
    TReadOnlyFile& f0 = open ? *open : own;
    // A file inside a disk image has no name to open again: its source stays attached.
    const bool source = FEvidence && FEvidence->IsSource();
    const TReadOnlyFile& f = source ? FEvidence->File() : f0;
    std::error_code ec;
    if (!source && !f0.IsOpen() && !f0.Open(FThumbfile, ec)) {
        // Asked only after a failed open, which spares a call per entry on the usual path.
        if (!FileExists(FThumbfile))
            return std::nullopt;
        throw std::system_error(ec, "Datei kann nicht geöffnet werden");
    }
    if (ahead && !*ahead)
        *ahead = std::make_unique<TReadAhead>(f, std::size_t{4} << 20, false);
    const std::int64_t size = ahead ? static_cast<std::int64_t>((*ahead)->Size()) : f.Size();
    const std::uint64_t end = std::uint64_t{entry.fileOffset} + entry.Datasize;
    if (size < 0 || static_cast<std::uint64_t>(size) < end)
        return std::nullopt;
    // An entry can claim up to 4 GiB; not getting the memory for it is a failed copy.
    std::vector<std::uint8_t> data;
    try {
        data.resize(entry.Datasize);
    } catch (const std::bad_alloc&) {
        if (throwOnCopyFailure)
            throw;
        return std::nullopt;
    } catch (const std::length_error&) { // beyond what a 32-bit process can address
        if (throwOnCopyFailure)
            throw std::bad_alloc();
        return std::nullopt;
    }
    const bool read =
        ahead ? (*ahead)->Read(entry.fileOffset, data.data(), data.size())
              : f.ReadAt(entry.fileOffset, data.data(), data.size()) == static_cast<std::int64_t>(data.size());
    if (!read) {
        if (throwOnCopyFailure)
            throw std::system_error(std::make_error_code(std::errc::io_error), "Lesefehler");
        return std::nullopt;
    }
    return data;
}

std::optional<std::vector<std::uint8_t>> TVLThumbsDB::GetThumbStream(std::int32_t index) const {
    return readEntry(index, false);
}

std::optional<std::vector<std::uint8_t>> TVLThumbsDB::ReadThumbData(std::int32_t index) const {
    return readEntry(index, true);
}

} // namespace orv
