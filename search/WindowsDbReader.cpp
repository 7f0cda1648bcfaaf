// Windows.db: SQLite, Windows 11 22H2 and later. Read from a private copy of the file and
// its WAL, opened read-only, so transactions still in the WAL are seen and the evidence
// is never checkpointed.
#include "IndexCopy.h"
#include "SearchIndex.h"

#include <array>
#include <cstring>
#include <sqlite3.h>

namespace orv::search {

namespace {

using detail::KeepText;
using detail::KeepUtf16Le;

const char* const kMeta = "SystemIndex_1_PropertyStore_Metadata";
const char* const kStore = "SystemIndex_1_PropertyStore";
// A single value larger than this is no path: refuse it instead of holding it.
constexpr int kMaxValueBytes = 16 << 20;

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

    if (!isTable(db.db, kMeta, why) || !isTable(db.db, kStore, why))
        return false;
    sqlite3_int64 idCol = 0, pathCol = 0, urlCol = 0, nameCol = 0;
    if (!columnId(db.db, "System.ThumbnailCacheId", idCol, why) ||
        !columnId(db.db, "System.ItemPathDisplay", pathCol, why) || !columnId(db.db, "System.ItemUrl", urlCol, why) ||
        !columnId(db.db, "System.ItemName", nameCol, why))
        return false;
    if (idCol == 0) {
        // An index without the property holds no thumbnail ids: an empty map, not an error.
        return true;
    }

    // One scan; the joins are primary-key seeks.
    const std::string sql = std::string("SELECT t.WorkId, t.Value, p.Value, u.Value, n.Value FROM ") + kStore +
                            " AS t LEFT JOIN " + kStore + " AS p ON p.WorkId = t.WorkId AND p.ColumnId = ?2" +
                            " LEFT JOIN " + kStore + " AS u ON u.WorkId = t.WorkId AND u.ColumnId = ?3" +
                            " LEFT JOIN " + kStore + " AS n ON n.WorkId = t.WorkId AND n.ColumnId = ?4" +
                            " WHERE t.ColumnId = ?1";
    TStmt st;
    if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
        why = std::string("Windows.db: ") + kStore + " hat nicht die erwarteten Spalten (" + db.Error() + ")";
        return false;
    }
    sqlite3_bind_int64(st.s, 1, idCol);
    // 0 is no column id in use: the LEFT JOIN then finds nothing.
    sqlite3_bind_int64(st.s, 2, pathCol);
    sqlite3_bind_int64(st.s, 3, urlCol);
    sqlite3_bind_int64(st.s, 4, nameCol);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        if (cancelled(items, why))
            return false;
        ++stats.rows;
        if (sqlite3_column_type(st.s, 0) != SQLITE_INTEGER) {
            ++stats.badWorkIds;
            continue;
        }
        if (sqlite3_column_type(st.s, 1) != SQLITE_BLOB || sqlite3_column_bytes(st.s, 1) != 8) {
            ++stats.badIds;
            continue;
        }
        if (items.size() >= kMaxItems) {
            why = "Windows.db hat mehr Einträge, als gelesen werden können";
            return false;
        }
        const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(st.s, 1));
        TIndexItem item;
        item.workId = sqlite3_column_int64(st.s, 0);
        for (int i = 7; i >= 0; --i)
            item.idLe = (item.idLe << 8) | b[i];
        item.path = text(st.s, 2, stats);
        item.url = text(st.s, 3, stats);
        item.name = text(st.s, 4, stats);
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
