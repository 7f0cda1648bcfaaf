// The database list of the first page ("Auswahl Datenbanken"): the cache files the window
// knows, and the rows it shows for a folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv {

// The ten cache files the list knows, and what each holds (UTF-8).
inline constexpr int ThumbDBCount = 10;
extern const char* const ThumbDBFileNames[ThumbDBCount];
extern const char* const ThumbDBDescriptions[ThumbDBCount];

// The other caches Windows 8 to 11 keep in that folder; they hold thumbnails too and follow
// the ten in the list, numbered on from 10.
inline constexpr int ExtraThumbDBCount = 5;
extern const char* const ExtraThumbDBFileNames[ExtraThumbDBCount];
extern const char* const ExtraThumbDBDescriptions[ExtraThumbDBCount];

// Title of the folder picker that stands in for a missing cache folder.
inline constexpr const char* CacheFolderPickerTitle = "Verzeichnis mit Miniturbildern";

// One row of the list: the cells "#", "DB Name", "Beschreibung", "Größe DB".
struct TThumbDBRow {
    int Index = 0; // in the tables above, the others from ThumbDBCount on
    std::string Number;
    std::string Name;
    std::string Description;
    std::string Size;

    bool operator==(const TThumbDBRow&) const = default;
};

// The list asks for a folder first when its folder is none (an empty path is none).
bool NeedsCacheFolder(const std::filesystem::path& folder);
// The rows for a folder, in table order (the ten, then the others): files that exist and
// hold at least one byte.
std::vector<TThumbDBRow> ThumbDBRows(const std::filesystem::path& folder);

} // namespace orv
