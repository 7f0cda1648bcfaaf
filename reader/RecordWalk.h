// The examiner's walk over a cache: every record of the chain with every field, both
// checksums stored and computed, and records found by a checksum-verified scan of the
// bytes past the chain. Offsets are 64-bit and the whole file is walked; one bad record
// is reported with where and why, and never hides the rest.
#pragma once

#include "ReadAhead.h"
#include "RecordNotes.h"
#include "ThumbFormat.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv {

class TReadOnlyFile;

// Random access to a cache's bytes.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Exactly len bytes at pos into dst; false when they are not all there.
    virtual bool Read(std::uint64_t pos, void* dst, std::size_t len) const = 0;
    // The len bytes at pos in place, valid until the next call on this source; nullptr
    // when the source cannot lend them (then Read them).
    virtual const std::uint8_t* Peek(std::uint64_t /*pos*/, std::size_t /*len*/) const { return nullptr; }
};

class TSpanSource final : public TByteSource {
public:
    explicit TSpanSource(fmt::ByteSpan bytes) : FBytes(bytes) {}
    std::uint64_t Size() const override { return FBytes.size(); }
    bool Read(std::uint64_t pos, void* dst, std::size_t len) const override;

private:
    fmt::ByteSpan FBytes;
};

// Reads ahead through the file (one source per thread).
class TFileSource final : public TByteSource {
public:
    explicit TFileSource(const TReadOnlyFile& f, std::size_t block = 4 << 20, bool splitReads = true)
        : FReader(f, block, splitReads) {}
    std::uint64_t Size() const override { return FReader.Size(); }
    bool Read(std::uint64_t pos, void* dst, std::size_t len) const override { return FReader.Read(pos, dst, len); }
    const std::uint8_t* Peek(std::uint64_t pos, std::size_t len) const override { return FReader.Peek(pos, len); }
    // See TReadAhead::Lease.
    std::shared_ptr<const void> Lease(const std::uint8_t* p, std::size_t len) const { return FReader.Lease(p, len); }

private:
    mutable TReadAhead FReader;
};

// DeletedFile and Carved are never the walk's: the report gives them to records of a deleted
// cache file inside a disk image, and to records carved from bytes outside any cache.
enum class TRecordOrigin { Chain, Scan, DeletedFile, Carved };

struct TRecordInfo {
    std::uint64_t record = 0;          // position among all records, the scan's after the chain's
    std::optional<std::int32_t> entry; // the database object's entry index, where it has one
    std::uint64_t offset = 0;          // of "CMMM"
    TRecordOrigin origin = TRecordOrigin::Chain;
    std::optional<fmt::TRecordHeader> header; // none when the header is cut off
    std::u16string identifier;                // bad UTF-16 units replaced by U+FFFD
    bool identifierValid = true;
    std::uint64_t dataOffset = 0;
    bool dataInFile = false; // all data bytes lie inside the file
    std::uint64_t headerChecksumComputed = 0;
    std::optional<std::uint64_t> dataChecksumComputed; // none when the data is not there
    // The data's first bytes (at most 2), read with the header: what kind the window takes
    // the data for. leadSize 0 when they are not in the file.
    std::array<std::uint8_t, 2> lead{};
    std::uint8_t leadSize = 0;
    TRecordNotes notes; // why the record is damaged or odd; none otherwise

    bool HeaderChecksumOk() const { return header && header->headerChecksum == headerChecksumComputed; }
    bool DataChecksumOk() const {
        return header && dataChecksumComputed && header->dataChecksum == *dataChecksumComputed;
    }
    bool IsFree() const { return header && header->hash == 0; }
};

struct TWalkReport {
    std::optional<fmt::TFileHeader> fileHeader; // none: not a cache of a known layout
    std::optional<fmt::TRecordLayout> layout;   // the records' layout, when any was walked
    std::uint64_t fileSize = 0;
    std::uint64_t chainEnd = 0; // first byte after the chain
    std::vector<TRecordInfo> records;
    std::optional<TFileNote> note; // about the file as a whole
};

struct TWalkOptions {
    bool scan = true; // look for records past the chain
    // Called once per record whose data lies in the file, with the data, in record order.
    std::function<void(const TRecordInfo&, fmt::ByteSpan data)> onData;
    // Leaves the data checksum of records with data to the caller (dataChecksumComputed
    // stays none; its note, the last one a record gets, is the caller's to add).
    bool deferDataChecksum = false;
    // false: headers and identifiers only; no data byte is read (no data checksum, no onData).
    bool readData = true;
    // Walks every file that starts with the signature and a whole short header with this
    // layout, from the end of the short header on (the database object's rule).
    const fmt::TRecordLayout* forceLayout = nullptr;
};

// Walks a cache of a supported version. Other files give a report without records
// (and a note for the pre-release versions).
TWalkReport WalkCache(const TByteSource& src, const TWalkOptions& options = {});

// The record at pos, examined as the walk examines a record of its chain (no data read);
// none when its header is not all there.
std::optional<TRecordInfo> ExamineRecordAt(const TByteSource& src, const fmt::TRecordLayout& layout, std::uint64_t pos);

// Identifier bytes as UTF-16LE text; false when a unit had to be replaced by U+FFFD.
bool DecodeIdentifier(fmt::ByteSpan bytes, std::u16string& out);

} // namespace orv
