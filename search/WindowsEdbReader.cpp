// Windows.edb: ESE, Windows Vista to 10 (and some 11). Read with libesedb from a private
// copy. The header is checked first: this libesedb cannot read databases that were not
// shut down cleanly, nor the catalogs of Windows 11, and says so only in passing.
#include "FileIO.h"
#include "IndexCopy.h"
#include "SearchIndex.h"

// Debian's libesedb-dev announces the libbfio interface without depending on its
// headers; the file-name interface is all we use.
#include <libesedb/features.h>
#undef LIBESEDB_HAVE_BFIO
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <libesedb.h>
#include <optional>

namespace orv::search {

namespace {

using detail::KeepText;

const char* const kRemedyDirty =
    "Abhilfe: eine sauber heruntergefahrene Kopie der Datenbank verwenden (unter Windows auf "
    "einer Kopie des ganzen Ordners mit den Protokolldateien: esentutl /r edb /i, danach zeigt "
    "esentutl /mh den Zustand \"Clean Shutdown\").";

// ESE column types the id may have.
constexpr std::uint32_t kColumnCurrency = 5;

struct TError {
    libesedb_error_t* e = nullptr;
    ~TError() { libesedb_error_free(&e); }
    std::string Text() {
        if (!e)
            return {};
        std::array<char, 1024> buf{};
        libesedb_error_sprint(e, buf.data(), buf.size());
        libesedb_error_free(&e);
        std::string s(buf.data());
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
};

struct TFile {
    libesedb_file_t* f = nullptr;
    ~TFile() {
        if (f) {
            libesedb_file_close(f, nullptr);
            libesedb_file_free(&f, nullptr);
        }
    }
};
struct TTable {
    libesedb_table_t* t = nullptr;
    ~TTable() { libesedb_table_free(&t, nullptr); }
};
struct TColumn {
    libesedb_column_t* c = nullptr;
    ~TColumn() { libesedb_column_free(&c, nullptr); }
};
struct TRecord {
    libesedb_record_t* r = nullptr;
    ~TRecord() { libesedb_record_free(&r, nullptr); }
};
struct TLongValue {
    libesedb_long_value_t* v = nullptr;
    ~TLongValue() { libesedb_long_value_free(&v, nullptr); }
};

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The library's own failure, with the remedy where the cause is known.
std::string libraryFailure(const std::string& what, const std::string& detail) {
    std::string s = "Windows.edb kann nicht gelesen werden (" + what + "): " + detail;
    if (detail.find("unsupported page flags") != std::string::npos)
        s += ". Die Datenbank wurde offenbar nicht sauber heruntergefahren; libesedb liest solche "
             "Datenbanken nicht. " +
             std::string(kRemedyDirty);
    return s;
}

// Debian's libesedb (20181229) predates the fix for Windows 11 catalogs (2023-03-25).
bool libraryReadsWindows11() {
    const char* v = libesedb_get_version();
    return v && std::strlen(v) >= 8 && std::strncmp(v, "20230325", 8) >= 0;
}

std::optional<std::string> value(libesedb_record_t* r, int entry, TReadStats& stats) {
    TError err;
    std::size_t size = 0;
    int rc = libesedb_record_get_value_utf8_string_size(r, entry, &size, &err.e);
    if (rc == 1 && size > 0 && size <= 4 * kMaxTextBytes) {
        std::string s(size, '\0');
        if (libesedb_record_get_value_utf8_string(r, entry, reinterpret_cast<uint8_t*>(s.data()), size, &err.e) == 1) {
            s.resize(std::strlen(s.c_str()));
            return KeepText(s, stats);
        }
    }
    if (rc == 0)
        return std::string();
    if (rc == 1 && size > 4 * kMaxTextBytes) {
        ++stats.cutTexts; // no path is that long: left out rather than held
        return std::string();
    }
    // Long values live outside the record.
    TError err2;
    if (libesedb_record_is_long_value(r, entry, &err2.e) == 1) {
        TLongValue lv;
        if (libesedb_record_get_long_value(r, entry, &lv.v, &err2.e) == 1 &&
            libesedb_long_value_get_utf8_string_size(lv.v, &size, &err2.e) == 1 && size > 0 &&
            size <= 4 * kMaxTextBytes) {
            std::string s(size, '\0');
            if (libesedb_long_value_get_utf8_string(lv.v, reinterpret_cast<uint8_t*>(s.data()), size, &err2.e) == 1) {
                s.resize(std::strlen(s.c_str()));
                return KeepText(s, stats);
            }
        }
    }
    ++stats.fixedTexts;
    return std::string();
}

class TWindowsEdbReader final : public TSearchIndexReader {
public:
    explicit TWindowsEdbReader(std::filesystem::path file) : FFile(std::move(file)) {}
    std::string Kind() const override { return "Windows.edb"; }
    bool Read(std::vector<TIndexItem>& items, TReadStats& stats, std::string& why) override;

private:
    bool CheckHeader(std::string& why) const;
    std::filesystem::path FFile;
};

bool TWindowsEdbReader::CheckHeader(std::string& why) const {
    std::array<unsigned char, 240> h{};
    const std::int64_t n = detail::ReadHead(FFile, h.data(), h.size(), why);
    if (n < 0)
        return false;
    if (n != static_cast<std::int64_t>(h.size()) || le32(&h[4]) != 0x89ABCDEF) {
        why = "Windows.edb: die Datei ist keine vollständige ESE-Datenbank";
        return false;
    }
    const std::uint32_t state = le32(&h[52]);
    if (state != 3) {
        why = "Windows.edb wurde nicht sauber heruntergefahren (Zustand " + std::to_string(state) +
              ", sauber wäre 3); libesedb liest solche Datenbanken nicht oder unvollständig. " + kRemedyDirty;
        return false;
    }
    const std::uint32_t revision = le32(&h[232]);
    if (revision >= 0xE6 && !libraryReadsWindows11()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", revision);
        why = std::string("Windows.edb ist ein Katalog von Windows 11 (Revision ") + hex +
              "), den die installierte libesedb " + libesedb_get_version() +
              " nicht lesen kann. Abhilfe: eine libesedb ab Version 20230325 verwenden oder, wo "
              "vorhanden, die Windows.db desselben Rechners.";
        return false;
    }
    return true;
}

bool TWindowsEdbReader::Read(std::vector<TIndexItem>& items, TReadStats& stats, std::string& why) {
    items.clear();
    stats = {};
    if (!CheckHeader(why))
        return false;
    detail::TIndexCopy copy;
    if (!copy.Make(FFile, {}, "Windows.edb", why))
        return false;

    TFile file;
    TError err;
    const std::u8string u8 = copy.Path().u8string();
    const std::string path(u8.begin(), u8.end());
    if (libesedb_file_initialize(&file.f, &err.e) != 1 ||
        libesedb_file_open(file.f, path.c_str(), LIBESEDB_OPEN_READ, &err.e) != 1) {
        why = libraryFailure("Öffnen", err.Text());
        return false;
    }
    // Windows 8 and later; Vista and 7 keep the items in SystemIndex_0A.
    TTable table;
    bool propertyStore = true;
    static const char kStore[] = "SystemIndex_PropertyStore";
    static const char kOld[] = "SystemIndex_0A";
    if (libesedb_file_get_table_by_utf8_name(file.f, reinterpret_cast<const uint8_t*>(kStore), sizeof kStore - 1,
                                             &table.t, &err.e) != 1) {
        err.Text();
        propertyStore = false;
        if (libesedb_file_get_table_by_utf8_name(file.f, reinterpret_cast<const uint8_t*>(kOld), sizeof kOld - 1,
                                                 &table.t, &err.e) != 1) {
            const std::string detail = err.Text();
            why = detail.empty() ? "Windows.edb hat weder die Tabelle SystemIndex_PropertyStore noch SystemIndex_0A"
                                 : libraryFailure("Tabelle", detail);
            return false;
        }
    }

    int columns = 0;
    if (libesedb_table_get_number_of_columns(table.t, &columns, 0, &err.e) != 1) {
        why = libraryFailure("Spalten", err.Text());
        return false;
    }
    int workCol = -1, idCol = -1, pathCol = -1, urlCol = -1, nameCol = -1;
    std::uint32_t idType = 0;
    for (int i = 0; i < columns; ++i) {
        TColumn c;
        std::size_t size = 0;
        if (libesedb_table_get_column(table.t, i, &c.c, 0, &err.e) != 1 ||
            libesedb_column_get_utf8_name_size(c.c, &size, &err.e) != 1 || size == 0 || size > 1024) {
            err.Text();
            continue;
        }
        std::string name(size, '\0');
        if (libesedb_column_get_utf8_name(c.c, reinterpret_cast<uint8_t*>(name.data()), size, &err.e) != 1) {
            err.Text();
            continue;
        }
        name.resize(std::strlen(name.c_str()));
        // PropertyStore names carry a build-dependent prefix: "4678-System_ThumbnailCacheId".
        std::string key = name;
        if (propertyStore) {
            const std::size_t dash = name.find('-');
            if (dash != std::string::npos)
                key = name.substr(dash + 1);
        }
        if (key == "WorkID")
            workCol = i;
        else if (key == "System_ThumbnailCacheId") {
            idCol = i;
            libesedb_column_get_type(c.c, &idType, nullptr);
        } else if (key == "System_ItemPathDisplay")
            pathCol = i;
        else if (key == "System_ItemUrl")
            urlCol = i;
        else if (key == "System_ItemName")
            nameCol = i;
    }
    if (workCol < 0) {
        why = "Windows.edb: die Tabelle hat keine Spalte WorkID";
        return false;
    }
    if (idCol < 0)
        return true; // no thumbnail ids in this index: an empty map

    int records = 0;
    if (libesedb_table_get_number_of_records(table.t, &records, &err.e) != 1) {
        why = libraryFailure("Datensätze", err.Text());
        return false;
    }
    if (FJob)
        FJob->SetTotal(static_cast<std::uint64_t>(std::max(records, 0)));
    for (int i = 0; i < records; ++i) {
        if (cancelled(items, why))
            return false;
        TRecord rec;
        if (libesedb_table_get_record(table.t, i, &rec.r, &err.e) != 1) {
            items.clear();
            why = libraryFailure("Datensatz " + std::to_string(i), err.Text());
            return false;
        }
        std::array<uint8_t, 8> id{};
        int rc = -1;
        if (idType == kColumnCurrency) {
            std::uint64_t v = 0;
            rc = libesedb_record_get_value_64bit(rec.r, idCol, &v, &err.e);
            for (int b = 0; b < 8; ++b)
                id[b] = static_cast<uint8_t>(v >> (8 * b));
        } else {
            std::size_t size = 0;
            rc = libesedb_record_get_value_binary_data_size(rec.r, idCol, &size, &err.e);
            if (rc == 1 && size != 8) {
                ++stats.rows;
                ++stats.badIds;
                continue;
            }
            if (rc == 1)
                rc = libesedb_record_get_value_binary_data(rec.r, idCol, id.data(), id.size(), &err.e);
        }
        if (rc == 0)
            continue; // no id: not in the map
        ++stats.rows;
        if (rc != 1) {
            err.Text();
            ++stats.badIds;
            continue;
        }
        if (std::memcmp(id.data(), "********", 8) == 0) {
            ++stats.placeholderIds;
            continue;
        }
        std::uint32_t work = 0;
        if (libesedb_record_get_value_32bit(rec.r, workCol, &work, &err.e) != 1) {
            err.Text();
            ++stats.badWorkIds;
            continue;
        }
        if (items.size() >= kMaxItems) {
            why = "Windows.edb hat mehr Einträge, als gelesen werden können";
            return false;
        }
        TIndexItem item;
        item.workId = work;
        for (int b = 7; b >= 0; --b)
            item.idLe = (item.idLe << 8) | id[b];
        if (pathCol >= 0)
            item.path = value(rec.r, pathCol, stats).value_or("");
        if (urlCol >= 0)
            item.url = value(rec.r, urlCol, stats).value_or("");
        if (nameCol >= 0)
            item.name = value(rec.r, nameCol, stats).value_or("");
        items.push_back(std::move(item));
    }
    return true;
}

} // namespace

std::unique_ptr<TSearchIndexReader> MakeWindowsEdbReader(const std::filesystem::path& file) {
    return std::make_unique<TWindowsEdbReader>(file);
}

} // namespace orv::search
