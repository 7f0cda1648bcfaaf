// The Windows Search index as a map from thumbnail id (System.ThumbnailCacheId) to the
// indexed item: its path, URL and name. Two readers fill it, one for Windows.db (SQLite,
// Windows 11 22H2 and later) and one for Windows.edb (ESE, Windows Vista to 10); both read
// a private copy of the evidence and wipe it afterwards.
#pragma once

#include "Job.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv::search {

struct TIndexItem {
    std::int64_t workId = 0;
    std::uint64_t idLe = 0; // the 8 stored id bytes read as a little-endian u64
    std::string path;       // System.ItemPathDisplay, UTF-8
    std::string url;        // System.ItemUrl
    std::string name;       // System.ItemName
    // The original file on a timeline; unset where the index holds no such value.
    // Times are FILETIME (100 ns since 1601-01-01 UTC).
    std::optional<std::uint64_t> modified; // System.DateModified
    std::optional<std::uint64_t> created;  // System.DateCreated
    std::optional<std::uint64_t> accessed; // System.DateAccessed
    std::optional<std::uint64_t> size;     // System.Size, bytes
    std::optional<std::uint64_t> indexed;  // System.Search.GatherTime
};

// What a reader passed over, so a count can tell the examiner what is missing.
struct TReadStats {
    std::uint64_t rows = 0;           // rows that carry a thumbnail id column value
    std::uint64_t badIds = 0;         // id not 8 bytes, or not a blob
    std::uint64_t placeholderIds = 0; // Windows 7's "********"
    std::uint64_t badWorkIds = 0;
    std::uint64_t cutTexts = 0;   // texts longer than kMaxTextBytes, shortened
    std::uint64_t fixedTexts = 0; // texts with invalid sequences, replaced by U+FFFD
    std::uint64_t bigValues = 0;  // values larger than any the real schema holds: not read
    std::uint64_t badValues = 0;  // dates or sizes of another type or out of range: left unset
};

// What a reader learnt about the database's own condition (Windows.edb so far): its
// shutdown state and what it had to pass over. A read succeeds whatever the state.
struct TIndexHealth {
    bool known = false;             // the reader has looked at the file
    std::uint32_t state = 0;        // ESE header state: 2 dirty shutdown, 3 clean shutdown
    std::string stateText;          // German, e.g. "unsauber beendet"
    bool headerDamaged = false;     // a header copy is missing or fails its checksum
    std::uint64_t skippedPages = 0; // pages that failed their checksum or lay outside the file
    std::uint64_t loops = 0;        // tree pointers that led back or too deep
    std::uint64_t badValues = 0;    // records or values that could not be read whole
    bool Clean() const { return known && state == 3 && !headerDamaged && !skippedPages && !loops && !badValues; }
};

// For the examiner, in German: the state, then what was passed over, e.g. "unsauber
// beendet, 3 Seiten übersprungen". Empty when the reader does not tell.
std::string HealthText(const TIndexHealth& health);
// The state for machine-readable output ("clean_shutdown", "dirty_shutdown", ...); empty
// when unknown.
std::string StateCode(const TIndexHealth& health);

// Upper bound of one text kept from the index (a Windows path has at most 32,767 UTF-16
// units; three UTF-8 bytes each).
inline constexpr std::size_t kMaxTextBytes = std::size_t{3} * 32767;
// Upper bound of items, so a hostile index cannot exhaust memory.
inline constexpr std::uint64_t kMaxItems = 20'000'000;

class TSearchIndexReader {
public:
    virtual ~TSearchIndexReader() = default;
    // "Windows.db" or "Windows.edb".
    virtual std::string Kind() const = 0;
    // Every item with a thumbnail id. False with the reason (German) in why; then items
    // is incomplete and must not be used.
    virtual bool Read(std::vector<TIndexItem>& items, TReadStats& stats, std::string& why) = 0;
    // The condition found by the last Read; unknown for readers that do not tell.
    virtual TIndexHealth Health() const { return {}; }
    // Progress (rows read) and cancel: a cancelled read fails with why "abgebrochen".
    void SetJob(TJob* job) { FJob = job; }

protected:
    // Checked between rows; counts the row as done.
    bool cancelled(std::vector<TIndexItem>& items, std::string& why) const {
        if (!FJob)
            return false;
        if (FJob->Cancelled()) {
            items.clear();
            why = "abgebrochen";
            return true;
        }
        FJob->AddDone();
        return false;
    }
    TJob* FJob = nullptr;
};

std::unique_ptr<TSearchIndexReader> MakeWindowsDbReader(const std::filesystem::path& file);
std::unique_ptr<TSearchIndexReader> MakeWindowsEdbReader(const std::filesystem::path& file);
// Chooses the reader by the file's first bytes; none (with why) for other files.
std::unique_ptr<TSearchIndexReader> OpenSearchIndex(const std::filesystem::path& file, std::string& why);

enum class TByteOrder { LittleEndian, BigEndian };
const char* ByteOrderName(TByteOrder order); // "le", "be"

struct TMatch {
    const TIndexItem* item = nullptr;
    TByteOrder order = TByteOrder::LittleEndian;
};

// Built once from a reader's items; each look-up is a hash probe.
class TThumbnailIdMap {
public:
    TThumbnailIdMap() = default;
    explicit TThumbnailIdMap(std::vector<TIndexItem> items);

    // Items whose id equals a record's hash (v21 and later), in either byte order:
    // little-endian matches first, each group by work id.
    std::vector<TMatch> Find(std::uint64_t cacheHash) const;
    // The same for a version 20 record, whose key is its identifier read as hex; none for
    // identifiers that are no hex number of at most 16 digits.
    std::vector<TMatch> FindIdentifier(std::u16string_view identifier) const;

    // Sorted by work id.
    const std::vector<TIndexItem>& Items() const { return FItems; }

private:
    std::vector<TIndexItem> FItems;
    std::unordered_multimap<std::uint64_t, std::uint32_t> FLe;
    std::unordered_multimap<std::uint64_t, std::uint32_t> FBe;
};

// A hex number of 1 to 16 digits, either case; none otherwise.
bool ParseHexId(std::u16string_view text, std::uint64_t& value);

} // namespace orv::search
