#include "VLThumbsDB.h"

#include "FileIO.h"
#include "ReadAhead.h"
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

// Strict UTF-16LE: an odd byte count or an unpaired surrogate cannot be decoded.
bool decodeUtf16Le(const std::uint8_t* p, std::size_t len, std::u16string& out) {
    if (len % 2 != 0)
        return false;
    out.resize(len / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= out.size() || out[i + 1] < 0xDC00 || out[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The seed walk's reads, ahead through the file.
class TBufferedSource {
public:
    explicit TBufferedSource(const TReadOnlyFile& f) : FReader(f) {}
    std::uint64_t Size() const { return FReader.Size(); }
    bool Read(std::uint64_t pos, void* dst, std::size_t len) { return FReader.Read(pos, dst, len); }

private:
    TReadAhead FReader;
};

class TMemorySource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> data) : FData(data) {}
    std::uint64_t Size() const { return FData.size(); }
    bool Read(std::uint64_t pos, void* dst, std::size_t len) const {
        if (pos > FData.size() || len > FData.size() - pos)
            return false;
        std::memcpy(dst, FData.data() + pos, len);
        return true;
    }

private:
    std::span<const std::uint8_t> FData;
};

enum class TRecordFailure { BeepAndContinue, Raise };

// The walk over the record chain. It ends on every input: each turn moves the read
// position forward by at least one byte, record starts stay below 2 GiB, and every
// length is checked against the bytes left before anything is allocated or read.
template <class Source>
void walkRecords(Source& src, std::vector<TThumbCacheImageEntry>& out, TRecordFailure onFailure,
                 std::vector<TThumbKind>* kinds = nullptr) {
    std::array<std::uint8_t, ThumbFileHeaderSize> head{};
    if (!src.Read(0, head.data(), 4) || !isSignature(head.data()))
        return;
    if (!src.Read(0, head.data(), head.size()))
        return; // header cut short: nothing to index
    const std::uint32_t version = Le32(head.data() + fmt::kVersionOffset);
    const fmt::TRecordLayout& layout = fmt::SeedRecordLayout(version);
    const std::uint32_t h = layout.headerSize;
    // The fields the walk needs end with the data size; a record cut off before that ends it.
    const std::size_t fixedFields = layout.dataSize + 4;
    const std::uint64_t size = src.Size();

    std::uint64_t pos = ThumbFileHeaderSize;
    std::vector<std::uint8_t> nameBytes;
    while (pos <= size && size - pos >= 4) {
        const std::uint64_t s = pos;
        std::array<std::uint8_t, 64> rec{}; // room for the longest record header
        if (!src.Read(s, rec.data(), 4) || !isSignature(rec.data()))
            break;
        if (s > ThumbMaxRecordStart)
            break; // beyond what a 32-bit signed record start can address
        if (!src.Read(s, rec.data(), fixedFields))
            break; // fixed fields cut short by the end of the file
        const std::uint32_t recSize = Le32(rec.data() + layout.entrySize);
        const std::uint32_t nameLen = Le32(rec.data() + layout.identifierSize);
        const std::uint32_t padLen = Le32(rec.data() + layout.paddingSize);
        const std::uint32_t dataLen = Le32(rec.data() + layout.dataSize);
        const std::uint64_t nameStart = s + h;

        auto fail = [&](const char* what, std::uint64_t resumeAt) {
            if (onFailure == TRecordFailure::Raise)
                throw EThumbDBError(what);
            MessageBeepDefault();
            pos = resumeAt; // always beyond s
        };

        if (nameStart > size || nameLen > size - nameStart) {
            fail("Eintragsname reicht über das Dateiende hinaus", nameStart);
            continue;
        }
        std::u16string name;
        bool decoded = false;
        try {
            nameBytes.resize(nameLen);
            if (nameLen > 0 && !src.Read(nameStart, nameBytes.data(), nameLen)) {
                fail("Eintragsname nicht lesbar", nameStart);
                continue;
            }
            decoded = decodeUtf16Le(nameBytes.data(), nameLen, name);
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
        if (!decoded) {
            fail("Eintragsname nicht dekodierbar", nameStart + nameLen);
            continue;
        }
        const std::uint64_t dataOffset = nameStart + nameLen + padLen;
        if (dataLen > 0) {
            if (dataOffset > 0xFFFFFFFFu) {
                fail("Datenposition außerhalb des adressierbaren Bereichs", dataOffset);
                continue;
            }
            out.push_back({version, std::move(name), static_cast<std::uint32_t>(dataOffset), dataLen});
            if (kinds) {
                // The lead bytes lie right behind the name, mostly in the buffer already.
                std::uint8_t lead[2] = {0, 0};
                const std::size_t n = std::min<std::uint32_t>(2, dataLen);
                kinds->push_back(
                    ThumbKindOf(std::span<const std::uint8_t>(lead, src.Read(dataOffset, lead, n) ? n : 0)));
            }
        }
        if (recSize == 0)
            break; // would read the same record forever
        pos = s + recSize;
    }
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
    if (f.Size() < 0)
        return db;
    TBufferedSource src(f);
    walkRecords(src, db->ThumbnailImages, TRecordFailure::BeepAndContinue, entryKinds);
    return db;
}

std::vector<TThumbCacheImageEntry> TVLThumbsDB::IndexEntries(const TReadOnlyFile& f) {
    std::vector<TThumbCacheImageEntry> entries;
    if (f.Size() < 0)
        return entries;
    TBufferedSource src(f);
    walkRecords(src, entries, TRecordFailure::BeepAndContinue);
    return entries;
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
    if (!data)
        return db;
    TMemorySource src(*data);
    walkRecords(src, db->ThumbnailImages, TRecordFailure::Raise); // db's destructor wipes on error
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
                                                                TReadOnlyFile* open) const {
    if (index < 0)
        throw std::out_of_range("Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
    if (ThumbnailImages.empty() || index >= NumThumbs())
        return std::nullopt;
    const TThumbCacheImageEntry entry = ThumbnailImages[static_cast<std::size_t>(index)];
    TReadOnlyFile own;
    TReadOnlyFile& f = open ? *open : own;
    std::error_code ec;
    if (!f.IsOpen() && !f.Open(FThumbfile, ec)) {
        // Asked only after a failed open, which spares a call per entry on the usual path.
        if (!FileExists(FThumbfile))
            return std::nullopt;
        throw std::system_error(ec, "Datei kann nicht geöffnet werden");
    }
    const std::int64_t size = f.Size();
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
    if (f.ReadAt(entry.fileOffset, data.data(), data.size()) != static_cast<std::int64_t>(data.size())) {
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
