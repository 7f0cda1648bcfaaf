// Windows.edb: ESE, Windows Vista to 10 (and some 11), read with our own ESE reader straight
// from the evidence (read-only, nothing copied). Databases left in a dirty shutdown state
// are read as their pages stand; the state and whatever had to be skipped are reported.
#include "EseDatabase.h"
#include "IndexCopy.h"
#include "SearchIndex.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orv::search {

namespace {

using detail::KeepText;

// The columns one read needs from the items table. A null pointer means the table has no such
// column: text() and number() then give an empty value, while Read() fails without work and ends
// early without id. The pointers aim into the table's own column list and must not outlive it.
struct TColumns {
    const ese::TColumn* work = nullptr;
    const ese::TColumn* id = nullptr;
    const ese::TColumn* path = nullptr;
    const ese::TColumn* url = nullptr;
    const ese::TColumn* name = nullptr;
    const ese::TColumn* modified = nullptr;
    const ese::TColumn* created = nullptr;
    const ese::TColumn* accessed = nullptr;
    const ese::TColumn* size = nullptr;
    const ese::TColumn* indexed = nullptr;
};

// Compares exact names in one pass, so the order of the columns does not matter and unknown ones
// are ignored. If two columns come down to the same name once the prefix is cut, the first keeps
// the slot.
TColumns findColumns(const ese::TTable& table, bool propertyStore) {
    TColumns c;
    for (const auto& col : table.columns) {
        // PropertyStore names carry a build-dependent prefix: "4678-System_ThumbnailCacheId".
        std::string_view key = col.name;
        if (propertyStore) {
            // Cut after the first dash: "4678-System_Size" becomes "System_Size", while a name
            // without a dash, such as "WorkID", is compared whole.
            const std::size_t dash = key.find('-');
            if (dash != std::string_view::npos)
                key = key.substr(dash + 1);
        }
        const std::array<std::pair<std::string_view, const ese::TColumn**>, 10> names = {{
            {"WorkID", &c.work},
            {"System_ThumbnailCacheId", &c.id},
            {"System_ItemPathDisplay", &c.path},
            {"System_ItemUrl", &c.url},
            {"System_ItemName", &c.name},
            {"System_DateModified", &c.modified},
            {"System_DateCreated", &c.created},
            {"System_DateAccessed", &c.accessed},
            {"System_Size", &c.size},
            {"System_Search_GatherTime", &c.indexed},
        }};
        for (const auto& [n, slot] : names)
            if (key == n && !*slot)
                *slot = &col;
    }
    return c;
}

// Empty means no column, no value or a value left out; what is left out here is counted in stats.
// Size is tested before type, so an overlong value in a column that is not text counts under
// cutTexts, not fixedTexts.
std::string text(const ese::TRecord& r, const ese::TColumn* c, TReadStats& stats) {
    if (!c)
        return {};
    const auto bytes = r.Bytes(*c);
    if (!bytes)
        return {};
    if (bytes->size() > 4 * kMaxTextBytes) {
        ++stats.cutTexts; // no path is that long: left out rather than held
        return {};
    }
    if (c->type != ese::kColText && c->type != ese::kColLongText) {
        ++stats.fixedTexts;
        return {};
    }
    return KeepText(r.Text(*c).value_or(""), stats);
}

// FILETIMEs and sizes: 8 bytes, whatever column type the build gave them.
std::optional<std::uint64_t> number(const ese::TRecord& r, const ese::TColumn* c) {
    if (!c)
        return std::nullopt;
    const auto b = r.Bytes(*c);
    // Another length gives no value rather than a padded or shortened one, and is not counted.
    if (!b || b->size() != 8)
        return std::nullopt;
    // The low byte is stored first, so the loop starts at byte 7: 00 10 00 00 00 00 00 00 gives
    // 0x1000, which is 4096.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | (*b)[static_cast<std::size_t>(i)];
    return v;
}

class TWindowsEdbReader final : public TSearchIndexReader {
public:
    explicit TWindowsEdbReader(std::filesystem::path file) : FFile(std::move(file)) {}
    std::string Kind() const override { return "Windows.edb"; }
    bool Read(std::vector<TIndexItem>& items, TReadStats& stats, std::string& why) override;
    TIndexHealth Health() const override { return FHealth; }

private:
    void Note(const ese::TDatabase& db);
    std::filesystem::path FFile;
    // Reset at the start of each Read() and filled only by Note(), so it describes the latest
    // read, a failed one included.
    TIndexHealth FHealth;
};

// Assigns and never adds, so it can run more than once per read: Read() calls it after opening and
// again after the scan, to take in damage counted while records were read.
void TWindowsEdbReader::Note(const ese::TDatabase& db) {
    const auto& h = db.Header();
    const auto& d = db.Damage();
    FHealth.known = true;
    FHealth.state = h.state;
    FHealth.stateText = ese::StateText(h.state);
    FHealth.headerDamaged = !h.primaryOk || !h.shadowOk;
    FHealth.skippedPages = d.badChecksumPages + d.emptyPages + d.foreignPages + d.missingPages;
    FHealth.loops = d.loops;
    FHealth.badValues = d.badEntries + d.badValues;
}

// After a completed scan, stats.rows equals the items plus badIds, placeholderIds and badWorkIds.
// Records without an id value are in none of these counts.
bool TWindowsEdbReader::Read(std::vector<TIndexItem>& items, TReadStats& stats, std::string& why) {
    items.clear();
    stats = {};
    FHealth = {};
    std::string reason;
    auto source = ese::FileSource(FFile, reason);
    if (!source) {
        why = "Windows.edb: " + reason;
        return false;
    }
    ese::TDatabase db;
    if (!db.Open(std::move(source), reason)) {
        if (db.Header().pageSize)
            Note(db); // the header was read: its state is known even so
        why = "Windows.edb: " + reason;
        return false;
    }
    Note(db);
    // Windows 8 and later; Vista and 7 keep the items in SystemIndex_0A.
    bool propertyStore = true;
    const ese::TTable* table = db.FindTable("SystemIndex_PropertyStore");
    if (!table) {
        propertyStore = false;
        table = db.FindTable("SystemIndex_0A");
    }
    if (!table) {
        why = "Windows.edb hat weder die Tabelle SystemIndex_PropertyStore noch SystemIndex_0A";
        return false;
    }
    const TColumns cols = findColumns(*table, propertyStore);
    if (!cols.work) {
        why = "Windows.edb: die Tabelle hat keine Spalte WorkID";
        return false;
    }
    if (!cols.id)
        return true; // no thumbnail ids in this index: an empty map

    bool stopped = false;
    // Returning true goes on to the next record, false ends the scan. Both early ends set stopped,
    // which is how the code below tells them from a scan that ran out of records.
    db.ForEachRecord(*table, [&](const ese::TRecord& r) {
        if (cancelled(items, why)) {
            stopped = true;
            return false;
        }
        const auto idBytes = r.Bytes(*cols.id);
        if (!idBytes)
            return true; // no id: not in the map
        ++stats.rows;
        // Binary (7 and later) or Currency (Vista): the same 8 stored bytes.
        if (idBytes->size() != 8) {
            ++stats.badIds;
            return true;
        }
        std::array<std::uint8_t, 8> id{};
        std::copy(idBytes->begin(), idBytes->end(), id.begin());
        if (std::memcmp(id.data(), "********", 8) == 0) {
            ++stats.placeholderIds;
            return true;
        }
        const auto work = r.Bytes(*cols.work);
        if (!work || work->size() != 4) {
            ++stats.badWorkIds;
            return true;
        }
        // Asked only once a row has passed the checks above, so exactly kMaxItems items are
        // accepted and dropped rows use up none of the limit.
        if (items.size() >= kMaxItems) {
            why = "Windows.edb hat mehr Einträge, als gelesen werden können";
            stopped = true;
            return false;
        }
        TIndexItem item;
        // The top byte is made unsigned before its shift, so the id never turns negative: 05 01 00
        // 00 gives 261, and FF FF FF FF gives 4294967295, not -1.
        item.workId = static_cast<std::int64_t>((*work)[0] | ((*work)[1] << 8) | ((*work)[2] << 16) |
                                                (static_cast<std::uint32_t>((*work)[3]) << 24));
        for (int b = 7; b >= 0; --b)
            item.idLe = (item.idLe << 8) | id[static_cast<std::size_t>(b)];
        item.path = text(r, cols.path, stats);
        item.url = text(r, cols.url, stats);
        item.name = text(r, cols.name, stats);
        item.modified = number(r, cols.modified);
        item.created = number(r, cols.created);
        item.accessed = number(r, cols.accessed);
        item.size = number(r, cols.size);
        item.indexed = number(r, cols.indexed);
        items.push_back(std::move(item));
        return true;
    });
    Note(db);
    if (stopped) {
        // A partial map must not pass for a whole one, so the items read so far are dropped.
        items.clear();
        return false;
    }
    return true;
}

} // namespace

// Only stores the path; the file is first opened in Read(), which is where a missing or damaged
// one shows.
std::unique_ptr<TSearchIndexReader> MakeWindowsEdbReader(const std::filesystem::path& file) {
    return std::make_unique<TWindowsEdbReader>(file);
}

} // namespace orv::search
