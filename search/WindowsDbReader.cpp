// Windows.db: SQLite, Windows 11 22H2 and later. Read from a private copy of the file and
// its WAL, opened read-only, so transactions still in the WAL are seen and the evidence
// is never checkpointed.
#include "IndexCopy.h"
#include "SearchIndex.h"

#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <sqlite3.h>

namespace orv::search {

namespace {

using detail::KeepText;
using detail::KeepUtf16Le;

const char* const kMeta = "SystemIndex_1_PropertyStore_Metadata";
const char* const kStore = "SystemIndex_1_PropertyStore";
// The largest value the real schema holds is a path (kMaxTextBytes of UTF-8, or a
// UTF-16 blob of less). SQLite refuses to load anything over this bound, and such a
// value is skipped and counted; a text between the two is cut to kMaxTextBytes.
constexpr int kMaxValueBytes = 128 << 10;
static_assert(kMaxValueBytes > kMaxTextBytes);
// What SQLite itself may allocate while reading (page cache, a cell it compares whole):
// reached only by a hostile file, which then fails to read instead of taking the machine.
constexpr sqlite3_int64 kHeapLimitBytes = sqlite3_int64{128} << 20;
// Latest FILETIME that still has a four-digit year (9999-12-31T23:59:59.9999999Z).
constexpr std::uint64_t kMaxFiletime = 2650467743999999999ull;

struct TStmt {
    sqlite3_stmt* s = nullptr;
    ~TStmt() { sqlite3_finalize(s); }
};

struct TDb {
    sqlite3* db = nullptr;
    ~TDb() { sqlite3_close_v2(db); }
    std::string Error() const { return db ? sqlite3_errmsg(db) : "kein Speicher"; }
};

std::string text(sqlite3_stmt* s, int col, TReadStats& stats) {
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_NULL: return {};
    case SQLITE_BLOB: {
        // Strings kept as blobs are UTF-16LE, as in the ESE store.
        const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, col));
        const int n = sqlite3_column_bytes(s, col);
        return p ? KeepUtf16Le(p, static_cast<std::size_t>(n), stats) : std::string();
    }
    default: {
        // Also a UTF-16 database's text: SQLite hands it out as UTF-8.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        const int n = sqlite3_column_bytes(s, col);
        return p ? KeepText(std::string_view(p, static_cast<std::size_t>(n)), stats) : std::string();
    }
    }
}

class TWindowsDbReader final : public TSearchIndexReader {
public:
    explicit TWindowsDbReader(std::filesystem::path file) : FFile(std::move(file)) {}
    std::string Kind() const override { return "Windows.db"; }
    bool Read(std::vector<TIndexItem>& items, TReadStats& stats, std::string& why) override;

private:
    std::filesystem::path FFile;
};

// True when name is a table (not a view someone put in its place).
bool isTable(sqlite3* db, const char* name, std::string& why) {
    TStmt st;
    if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_schema WHERE name = ?1", -1, &st.s, nullptr) != SQLITE_OK) {
        why = std::string("Windows.db ist keine lesbare SQLite-Datenbank: ") + sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(st.s, 1, name, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (t && std::strcmp(t, "table") == 0)
            return true;
        why = std::string("Windows.db: ") + name + " ist keine Tabelle";
        return false;
    }
    if (rc == SQLITE_DONE)
        why = std::string("Windows.db: die Tabelle ") + name + " fehlt";
    else
        why = std::string("Windows.db ist beschädigt: ") + sqlite3_errmsg(db);
    return false;
}

// True when the table has the columns the reader uses and none that is generated or
// hidden: a computed Value would be made by the file's own SQL on every read.
bool hasColumns(sqlite3* db, const char* table, const std::vector<const char*>& need, std::string& why) {
    TStmt st;
    if (sqlite3_prepare_v2(db, "SELECT name, hidden FROM pragma_table_xinfo(?1)", -1, &st.s, nullptr) != SQLITE_OK) {
        why = std::string("Windows.db ist keine lesbare SQLite-Datenbank: ") + sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(st.s, 1, table, -1, SQLITE_STATIC);
    std::size_t found = 0;
    bool computed = false;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (sqlite3_column_int64(st.s, 1) != 0)
            computed = true;
        for (const char* n : need)
            if (name && sqlite3_stricmp(name, n) == 0)
                ++found;
    }
    if (rc != SQLITE_DONE) {
        why = std::string("Windows.db ist beschädigt: ") + sqlite3_errmsg(db);
        return false;
    }
    if (computed) {
        why = std::string("Windows.db: ") + table + " hat nicht die erwarteten Spalten (berechnete Spalten)";
        return false;
    }
    if (found != need.size()) {
        why = std::string("Windows.db: ") + table + " hat nicht die erwarteten Spalten";
        return false;
    }
    return true;
}

// The column id of a property, by its name; 0 when the store has no such property.
// False when the metadata is unreadable or names the property more than once.
bool columnId(sqlite3* db, const char* property, sqlite3_int64& id, std::string& why) {
    TStmt st;
    const std::string sql = std::string("SELECT Id FROM ") + kMeta + " WHERE Name = ?1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
        why = std::string("Windows.db: ") + kMeta + " hat nicht die erwarteten Spalten (" + sqlite3_errmsg(db) + ")";
        return false;
    }
    sqlite3_bind_text(st.s, 1, property, -1, SQLITE_STATIC);
    id = 0;
    int found = 0;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        if (sqlite3_column_type(st.s, 0) != SQLITE_INTEGER) {
            why = std::string("Windows.db: die Spalten-Id von ") + property + " ist keine Zahl";
            return false;
        }
        id = sqlite3_column_int64(st.s, 0);
        if (++found > 1) {
            why = std::string("Windows.db: ") + property + " steht mehrfach in " + kMeta;
            return false;
        }
    }
    if (rc != SQLITE_DONE) {
        why = std::string("Windows.db ist beschädigt: ") + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

bool TWindowsDbReader::Read(std::vector<TIndexItem>& items, TReadStats& stats, std::string& why) {
    items.clear();
    stats = {};
    detail::TIndexCopy copy;
    if (!copy.Make(FFile, {"-wal", "-shm"}, "Windows.db", why))
        return false;

    // Process-wide and idempotent; SQLite is used for nothing else here.
    sqlite3_hard_heap_limit64(kHeapLimitBytes);
    TDb db;
    const std::u8string u8 = copy.Path().u8string();
    const std::string uri(u8.begin(), u8.end());
    if (sqlite3_open_v2(uri.c_str(), &db.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        why = "Windows.db kann nicht geöffnet werden: " + db.Error();
        return false;
    }
    // The file comes from evidence: no code from its schema, bounded values.
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(db.db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_exec(db.db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db.db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr);
    sqlite3_exec(db.db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr); // 8 MiB

    if (!isTable(db.db, kMeta, why) || !isTable(db.db, kStore, why) || !hasColumns(db.db, kMeta, {"Id", "Name"}, why) ||
        !hasColumns(db.db, kStore, {"WorkId", "ColumnId", "Value"}, why))
        return false;
    // The properties an item is made of.
    static const char* const kProperties[] = {
        "System.ItemPathDisplay", "System.ItemUrl",      "System.ItemName", "System.DateModified",
        "System.DateCreated",     "System.DateAccessed", "System.Size",     "System.Search.GatherTime"};
    constexpr int kColumns = static_cast<int>(std::size(kProperties));
    sqlite3_int64 idCol = 0;
    std::array<sqlite3_int64, kColumns> cols{};
    if (!columnId(db.db, "System.ThumbnailCacheId", idCol, why))
        return false;
    for (int c = 0; c < kColumns; ++c)
        if (!columnId(db.db, kProperties[c], cols[c], why))
            return false;
    if (idCol == 0) {
        // An index without the property holds no thumbnail ids: an empty map, not an error.
        return true;
    }

    // One scan for the ids. typeof() and length() of a blob do not load it, so a value of
    // another shape is never read; a too large key or id stops nothing.
    const std::string scan = std::string("SELECT CASE WHEN typeof(WorkId) = 'integer' THEN WorkId END,"
                                         " CASE WHEN typeof(Value) = 'blob' AND length(Value) = 8 THEN Value END"
                                         " FROM ") +
                             kStore + " WHERE CASE WHEN typeof(ColumnId) = 'integer' THEN ColumnId END = ?1";
    // An item's other values: all in one statement, or, where one of them is too large
    // to load, one primary-key seek each so that only that one is lost.
    std::string all = std::string("SELECT ColumnId, Value FROM ") + kStore + " WHERE WorkId = ?1 AND ColumnId IN (";
    for (int c = 0; c < kColumns; ++c)
        all += (c ? ", ?" : "?") + std::to_string(c + 2);
    all += ")";
    const std::string one = std::string("SELECT Value FROM ") + kStore + " WHERE WorkId = ?1 AND ColumnId = ?2";
    TStmt st, getAll, getOne;
    if (sqlite3_prepare_v2(db.db, scan.c_str(), -1, &st.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db.db, all.c_str(), -1, &getAll.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db.db, one.c_str(), -1, &getOne.s, nullptr) != SQLITE_OK) {
        why = std::string("Windows.db: ") + kStore + " hat nicht die erwarteten Spalten (" + db.Error() + ")";
        return false;
    }
    sqlite3_bind_int64(st.s, 1, idCol);
    // 0 is no column id in use: a property the index lacks matches nothing.
    for (int c = 0; c < kColumns; ++c)
        sqlite3_bind_int64(getAll.s, c + 2, cols[c]);

    // A date or size: an 8-byte little-endian blob or a non-negative integer.
    const auto number = [&stats](std::optional<std::uint64_t>& into, sqlite3_stmt* s, int v, bool time) {
        std::optional<std::uint64_t> n;
        if (sqlite3_column_type(s, v) == SQLITE_BLOB && sqlite3_column_bytes(s, v) == 8) {
            const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(s, v));
            std::uint64_t u = 0;
            for (int i = 7; i >= 0; --i)
                u = (u << 8) | b[i];
            n = u;
        } else if (sqlite3_column_type(s, v) == SQLITE_INTEGER && sqlite3_column_int64(s, v) >= 0) {
            n = static_cast<std::uint64_t>(sqlite3_column_int64(s, v));
        }
        if (n && time && *n == 0)
            return; // FILETIME 0: Windows' "no date"
        if (!n || (time && *n > kMaxFiletime)) {
            ++stats.badValues;
            return;
        }
        into = n;
    };
    // The value in column v of s as the item's property c (the order of kProperties).
    const auto put = [&](TIndexItem& item, int c, sqlite3_stmt* s, int v) {
        switch (c) {
        case 0: item.path = text(s, v, stats); break;
        case 1: item.url = text(s, v, stats); break;
        case 2: item.name = text(s, v, stats); break;
        case 3: number(item.modified, s, v, true); break;
        case 4: number(item.created, s, v, true); break;
        case 5: number(item.accessed, s, v, true); break;
        case 6: number(item.size, s, v, false); break;
        default: number(item.indexed, s, v, true); break;
        }
    };
    // False on damage, with why set.
    const auto fill = [&](TIndexItem& item) {
        sqlite3_reset(getAll.s);
        sqlite3_bind_int64(getAll.s, 1, item.workId);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(getAll.s)) == SQLITE_ROW) {
            const sqlite3_int64 col = sqlite3_column_int64(getAll.s, 0);
            for (int c = 0; c < kColumns; ++c)
                if (cols[c] != 0 && cols[c] == col)
                    put(item, c, getAll.s, 1);
        }
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_TOOBIG) {
            why = "Windows.db ist beschädigt: " + db.Error();
            return false;
        }
        sqlite3_reset(getAll.s);
        TIndexItem fresh;
        fresh.workId = item.workId;
        fresh.idLe = item.idLe;
        item = std::move(fresh);
        for (int c = 0; c < kColumns; ++c) {
            if (cols[c] == 0)
                continue;
            sqlite3_reset(getOne.s);
            sqlite3_bind_int64(getOne.s, 1, item.workId);
            sqlite3_bind_int64(getOne.s, 2, cols[c]);
            rc = sqlite3_step(getOne.s);
            if (rc == SQLITE_ROW)
                put(item, c, getOne.s, 0);
            else if (rc == SQLITE_TOOBIG)
                ++stats.bigValues;
            else if (rc != SQLITE_DONE) {
                why = "Windows.db ist beschädigt: " + db.Error();
                return false;
            }
        }
        return true;
    };

    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        if (cancelled(items, why))
            return false;
        ++stats.rows;
        if (sqlite3_column_type(st.s, 0) != SQLITE_INTEGER) {
            ++stats.badWorkIds;
            continue;
        }
        if (sqlite3_column_type(st.s, 1) != SQLITE_BLOB) {
            ++stats.badIds;
            continue;
        }
        if (items.size() >= kMaxItems) {
            items.clear();
            why = "Windows.db hat mehr Einträge, als gelesen werden können";
            return false;
        }
        const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(st.s, 1));
        TIndexItem item;
        item.workId = sqlite3_column_int64(st.s, 0);
        for (int i = 7; i >= 0; --i)
            item.idLe = (item.idLe << 8) | b[i];
        if (!fill(item)) {
            items.clear();
            return false;
        }
        items.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE) {
        items.clear();
        why = "Windows.db ist beschädigt: " + db.Error();
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<TSearchIndexReader> MakeWindowsDbReader(const std::filesystem::path& file) {
    return std::make_unique<TWindowsDbReader>(file);
}

} // namespace orv::search
