// Builds Windows.db files on the real schema of Windows 11's search index, with the
// property ids chosen by the test (they differ per database on real systems).
#pragma once

#include <cstdint>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::test {

class TWindowsDbFixture {
public:
    // encoding: "UTF-8", "UTF-16le", ...; wal: journal_mode = wal without checkpoints, so
    // what is written after Checkpoint() stays in the -wal until the fixture closes.
    explicit TWindowsDbFixture(const std::filesystem::path& file, const char* encoding = "UTF-8", bool wal = false) {
        if (sqlite3_open(file.string().c_str(), &FDb) != SQLITE_OK)
            throw std::runtime_error("open");
        Exec(std::string("PRAGMA encoding = '") + encoding + "'");
        Exec("PRAGMA synchronous = OFF"); // fixtures need no durability, tests need speed
        if (wal) {
            Exec("PRAGMA journal_mode = wal");
            Exec("PRAGMA wal_autocheckpoint = 0");
        }
        Exec("CREATE TABLE SystemIndex_1_PropertyStore_Metadata (Id INTEGER PRIMARY KEY, UniqueKey TEXT NOT "
             "NULL "
             "UNIQUE, Name TEXT NOT NULL, PropertyId INTEGER NOT NULL, VariantType INTEGER NOT NULL, "
             "StorageType "
             "INTEGER NOT NULL, MaxSize INTEGER, Flags INTEGER NOT NULL)");
        Exec("CREATE TABLE SystemIndex_1_PropertyStore (WorkId INTEGER NOT NULL, ColumnId INTEGER NOT NULL, "
             "Value "
             "BLOB NOT NULL, PRIMARY KEY (WorkId, ColumnId)) WITHOUT ROWID");
    }
    ~TWindowsDbFixture() { Close(); }
    TWindowsDbFixture(const TWindowsDbFixture&) = delete;
    TWindowsDbFixture& operator=(const TWindowsDbFixture&) = delete;

    // The four properties the reader needs, under the ids Windows 11 gave them in one
    // database, and one it must not read.
    static constexpr std::int64_t kId = 349, kPath = 33, kUrl = 39, kName = 462, kSize = 14;
    void StandardProperties() {
        Property(kId, "4678-System_ThumbnailCacheId", "System.ThumbnailCacheId", 21, 8);
        Property(kPath, "4447-System_ItemPathDisplay", "System.ItemPathDisplay", 31, 0);
        Property(kUrl, "33-System_ItemUrl", "System.ItemUrl", 31, 0);
        Property(kName, "4442-System_ItemName", "System.ItemName", 31, 0);
        Property(kSize, "13-System_Size", "System.Size", 21, 8);
    }
    // The original file's dates (VT_FILETIME, 64) and gather time, as Windows 11 names them.
    static constexpr std::int64_t kModified = 15, kCreated = 16, kAccessed = 17, kGathered = 431;
    void DateProperties() {
        Property(kModified, "14-System_DateModified", "System.DateModified", 64, 8);
        Property(kCreated, "15-System_DateCreated", "System.DateCreated", 64, 8);
        Property(kAccessed, "16-System_DateAccessed", "System.DateAccessed", 64, 8);
        Property(kGathered, "4383-System_Search_GatherTime", "System.Search.GatherTime", 64, 8);
    }
    void Property(std::int64_t id, const std::string& key, const std::string& name, int variant, int maxSize) {
        Exec("INSERT INTO SystemIndex_1_PropertyStore_Metadata VALUES (" + std::to_string(id) + ", '" + key + "', '" +
             name + "', 100, " + std::to_string(variant) + ", 12, " + std::to_string(maxSize) + ", 0)");
    }
    // id as the 8 bytes the cache holds (little-endian u64).
    static std::vector<std::uint8_t> IdBytes(std::uint64_t v) {
        std::vector<std::uint8_t> b(8);
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    }
    void Blob(std::int64_t work, std::int64_t column, const std::vector<std::uint8_t>& bytes) {
        sqlite3_stmt* s = prepare("INSERT INTO SystemIndex_1_PropertyStore VALUES (?1, ?2, ?3)");
        sqlite3_bind_int64(s, 1, work);
        sqlite3_bind_int64(s, 2, column);
        if (bytes.empty())
            sqlite3_bind_zeroblob(s, 3, 0); // a blob of no bytes, not NULL
        else
            sqlite3_bind_blob(s, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        finish(s);
    }
    void Text(std::int64_t work, std::int64_t column, const std::string& utf8) {
        sqlite3_stmt* s = prepare("INSERT INTO SystemIndex_1_PropertyStore VALUES (?1, ?2, ?3)");
        sqlite3_bind_int64(s, 1, work);
        sqlite3_bind_int64(s, 2, column);
        sqlite3_bind_text(s, 3, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        finish(s);
    }
    // A whole item: id, path, URL and name.
    void Item(std::int64_t work, std::uint64_t id, const std::string& path) {
        Blob(work, kId, IdBytes(id));
        Text(work, kPath, path);
        Text(work, kUrl, "file:" + path);
        Text(work, kName, path.substr(path.find_last_of('\\') + 1));
    }
    void Exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
            const std::string m = msg ? msg : "?";
            sqlite3_free(msg);
            throw std::runtime_error(sql + ": " + m);
        }
    }
    void Checkpoint() { Exec("PRAGMA wal_checkpoint(TRUNCATE)"); }
    void Close() {
        if (FDb)
            sqlite3_close(FDb);
        FDb = nullptr;
    }

private:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(FDb, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(FDb));
        return s;
    }
    void finish(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(FDb));
    }
    sqlite3* FDb = nullptr;
};

} // namespace orv::test
