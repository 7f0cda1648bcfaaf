// A read-only reader of ESE databases (Windows.edb, SRUDB.dat and their kin), toolkit-free.
// It reads a database in whatever state it was left: a dirty shutdown is reported, not
// refused. Pages whose checksum fails are counted and skipped, never trusted; tree walks
// are bounded against loops and cycles.
#pragma once

#include "FileIO.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv::search::ese {

// Where the pages come from: a file or, for tests and fuzzing, bytes in memory.
class TSource {
public:
    virtual ~TSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Bytes read at offset (short at the end), or -1.
    virtual std::int64_t ReadAt(std::uint64_t offset, void* buf, std::size_t len) const = 0;
};
std::unique_ptr<TSource> FileSource(const std::filesystem::path& file, std::string& why);
std::unique_ptr<TSource> MemorySource(std::vector<std::uint8_t> bytes);

// Database state, header offset 52.
enum TDbState : std::uint32_t {
    kStateJustCreated = 1,
    kStateDirtyShutdown = 2,
    kStateCleanShutdown = 3,
    kStateBeingConverted = 4,
    kStateForceDetach = 5,
};
// German, for the examiner: "sauber beendet", "unsauber beendet", ...
std::string StateText(std::uint32_t state);

struct THeaderInfo {
    std::uint32_t version = 0;  // 0x620
    std::uint32_t revision = 0; // 0x6E Windows 10, 0xC8/0xE6 Windows 11, ...
    std::uint32_t fileType = 0; // 0 database, 1 streaming file
    std::uint32_t state = 0;
    std::uint32_t pageSize = 0;
    bool primaryOk = false;     // page 0: signature and checksum
    bool shadowOk = false;      // its copy in page 1
    bool shadowDiffers = false; // both valid but not equal (the primary is used)
    std::uint64_t pages = 0;    // data pages the file holds (page 1 at file page 2)
};

// What the reader met and passed over. Every count is of distinct pages or values.
struct TDamage {
    std::uint64_t badChecksumPages = 0; // checksum failed: skipped
    std::uint64_t emptyPages = 0;       // a tree pointed at an unused (all zero or empty) page
    std::uint64_t foreignPages = 0;     // a tree pointed at a page of another tree or kind
    std::uint64_t missingPages = 0;     // a tree pointed past the end of the file
    std::uint64_t loops = 0;            // a page reached twice, or a tree deeper than any real one
    std::uint64_t badEntries = 0;       // page tags or records that do not fit their page
    std::uint64_t badValues = 0;        // long values missing, values that do not decompress
    bool Any() const {
        return badChecksumPages || emptyPages || foreignPages || missingPages || loops || badEntries || badValues;
    }
};

// Column types (JET_coltyp).
enum TColType : std::uint32_t {
    kColBit = 1,
    kColUnsignedByte = 2,
    kColShort = 3,
    kColLong = 4,
    kColCurrency = 5,
    kColIEEESingle = 6,
    kColIEEEDouble = 7,
    kColDateTime = 8,
    kColBinary = 9,
    kColText = 10,
    kColLongBinary = 11,
    kColLongText = 12,
    kColSLV = 13,
    kColUnsignedLong = 14,
    kColLongLong = 15,
    kColGUID = 16,
    kColUnsignedShort = 17,
};

struct TColumn {
    std::uint32_t id = 0; // 1-127 fixed, 128-255 variable, 256+ tagged
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
    std::uint32_t codepage = 0;
    std::string name;
};

struct TTable {
    std::string name;
    std::uint32_t objid = 0;
    std::uint32_t fdp = 0; // root page of the records
    std::uint32_t lvObjid = 0;
    std::uint32_t lvFdp = 0; // root page of the long values, 0 without
    std::string templateName;
    std::vector<TColumn> columns;            // by id
    std::vector<std::uint32_t> fixedOffsets; // record offset of fixed column id i at [i]
    const TColumn* Find(std::string_view name) const;
};

class TDatabase;

// One row, valid during the callback that hands it out.
class TRecord {
public:
    // The value's bytes: decompressed, long values fetched, the first of multiple values.
    // None when the column is NULL in this row (or has no data the reader could trust).
    std::optional<std::vector<std::uint8_t>> Bytes(const TColumn& column) const;
    // Text columns as UTF-8 (codepage 1200 as UTF-16LE, others as Windows-1252).
    std::optional<std::string> Text(const TColumn& column) const;
    // Integer types and DateTime (the raw 64 bits) as unsigned; Bit as 0/1.
    std::optional<std::uint64_t> Unsigned(const TColumn& column) const;
    std::span<const std::uint8_t> Raw() const { return FData; }
    // The values of a multi-valued tagged column (every one, decompressed and fetched).
    std::vector<std::vector<std::uint8_t>> All(const TColumn& column) const;

private:
    friend class TDatabase;
    TRecord(const TDatabase& db, const TTable& table, std::span<const std::uint8_t> data)
        : FDb(db), FTable(table), FData(data) {}
    struct TSlice {
        std::span<const std::uint8_t> data;
        std::uint8_t flags = 0; // tagged value flags
        bool found = false;
    };
    TSlice Find(const TColumn& column) const;
    // narrow: the value came out of 7-bit ASCII packing, so it is 8-bit text whatever the codepage.
    std::optional<std::vector<std::uint8_t>> Resolve(const TColumn& column, bool* narrow) const;
    const TDatabase& FDb;
    const TTable& FTable;
    std::span<const std::uint8_t> FData;
};

class TDatabase {
public:
    // Reads the header and the catalog. False with the reason (German) in why when the file
    // is no ESE database or neither header nor catalog can be trusted.
    bool Open(std::unique_ptr<TSource> source, std::string& why);

    const THeaderInfo& Header() const { return FHeader; }
    const TDamage& Damage() const { return FDamage; }
    const std::vector<TTable>& Tables() const { return FTables; }
    const TTable* FindTable(std::string_view name) const;

    // Every record of the table in key order; the callback returns false to stop early.
    // Returns the number of records handed out.
    std::uint64_t ForEachRecord(const TTable& table, const std::function<bool(const TRecord&)>& fn) const;

    // A long value by its id (the 4 or 8 stored bytes); none when it cannot be found whole.
    std::optional<std::vector<std::uint8_t>> LongValue(const TTable& table, std::span<const std::uint8_t> lid) const;

    // Bound on a decompressed or assembled value, so a hostile file cannot exhaust memory.
    static constexpr std::size_t kMaxValueBytes = 64u << 20;

private:
    friend class TRecord;
    struct TPage {
        std::vector<std::uint8_t> bytes;
        std::uint32_t flags = 0;
        std::uint32_t objid = 0;
        std::uint32_t prev = 0, next = 0;
        std::uint16_t tagCount = 0;
    };
    struct TEntry {
        std::span<const std::uint8_t> data; // the value after its key
        std::vector<std::uint8_t> key;      // common prefix and local key
        std::uint16_t tagFlags = 0;
    };
    enum class TPageKind { Table, LongValue };
    // A verified page, or none (counted in FDamage once per page).
    std::shared_ptr<const TPage> Page(std::uint32_t pgno) const;
    bool Entry(const TPage& page, std::size_t tag, TEntry& entry, bool withKey) const;
    bool Walk(std::uint32_t pgno, std::uint32_t objid, int depth, std::vector<bool>& seen,
              const std::function<bool(const TPage&, const TEntry&)>& leaf) const;
    bool ReadHeader(std::string& why);
    bool ReadCatalog(std::string& why);
    bool LargePages() const { return FHeader.pageSize > 8192 && FHeader.revision >= 0x11; }
    std::size_t PageHeaderSize() const { return LargePages() ? 80 : 40; }
    bool Decompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, bool* narrow) const;
    void CountPage(std::uint64_t TDamage::*what, std::uint32_t pgno) const;

    std::unique_ptr<TSource> FSource;
    THeaderInfo FHeader;
    std::vector<TTable> FTables;
    mutable TDamage FDamage;
    mutable std::unordered_map<std::uint32_t, std::uint8_t> FCounted; // pages already counted
    mutable std::unordered_map<std::uint32_t, std::shared_ptr<const TPage>> FCache;
};

// LZXPRESS plain LZ77 ([MS-XCA] 2.3/2.4), as Windows 8 and later compress long texts.
bool XpressDecompress(std::span<const std::uint8_t> in, std::size_t outSize, std::vector<std::uint8_t>& out);
// ESE's 7-bit packing, lead byte included.
// unicode: each 7-bit value is one UTF-16LE unit (two output bytes).
bool SevenBitDecompress(std::span<const std::uint8_t> in, bool unicode, std::vector<std::uint8_t>& out);

} // namespace orv::search::ese
