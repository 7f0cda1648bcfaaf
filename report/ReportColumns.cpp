#include "ReportColumns.h"

#include "CacheReport.h"

#include <array>

namespace orv::report {

namespace {

constexpr std::array<TColumnHeading, 35> kHeadings{{
    {"file", "Datei"},
    {"image", "Abbild"},
    {"volume", "Volume"},
    {"user", "Benutzer"},
    {"record", "Datensatz"},
    {"entry", "Eintrag"},
    {"offset", "Versatz"},
    {"record_size", "Größe des Datensatzes"},
    {"version", "Version"},
    {"cache_type", "Cache-Typ"},
    {"hash", "Hash"},
    {"identifier", "Kennung"},
    {"extension", "Endung"},
    {"width", "Breite"},
    {"height", "Höhe"},
    {"data_offset", "Versatz der Daten"},
    {"data_size", "Datengröße"},
    {"kind", "Art"},
    {"header_crc_stored", "Kopfprüfsumme gespeichert"},
    {"header_crc_computed", "Kopfprüfsumme berechnet"},
    {"header_crc_ok", "Kopfprüfsumme stimmt"},
    {"data_crc_stored", "Datenprüfsumme gespeichert"},
    {"data_crc_computed", "Datenprüfsumme berechnet"},
    {"data_crc_ok", "Datenprüfsumme stimmt"},
    {"sha256", "SHA-256"},
    {"origin", "Herkunft"},
    {"state", "Zustand"},
    {"decodes", "Lesbar"},
    {"path", "Originalpfad"},
    {"path_modified", "Geändert"},
    {"path_created", "Erstellt"},
    {"path_accessed", "Letzter Zugriff"},
    {"path_size", "Dateigröße"},
    {"path_indexed", "Indiziert"},
    {"note", "Hinweise"},
}};

// The table follows the CSV's columns one for one.
constexpr bool followsCsv() {
    std::string_view columns = kCsvColumns;
    for (const TColumnHeading& h : kHeadings) {
        const std::string_view name = h.column;
        if (columns.substr(0, name.size()) != name)
            return false;
        columns.remove_prefix(name.size());
        if (!columns.empty()) {
            if (columns.front() != ',')
                return false;
            columns.remove_prefix(1);
        }
    }
    return columns.empty();
}
static_assert(followsCsv());

} // namespace

std::span<const TColumnHeading> ColumnHeadings() { return kHeadings; }

std::string_view ColumnHeading(std::string_view column) {
    for (const TColumnHeading& h : kHeadings)
        if (column == h.column)
            return h.heading;
    return column;
}

} // namespace orv::report
