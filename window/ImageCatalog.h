// A disk image on the page "Auswahl Datenbanken" ("Abbild öffnen..."): each user's caches
// the image holds, deleted ones marked, as rows of the list; a row opens like a file, read
// in place through the image. Nothing is mounted, nothing written to or beside the image.
#pragma once

#include "CacheReport.h"
#include "DatabaseOpening.h"
#include "DiskImage.h"
#include "Job.h"
#include "UiMessage.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// The file dialog's filter for images.
inline constexpr const char* ImageFilter =
    "Abbilder (*.E01 *.dd *.raw *.001 *.img *.vhd *.vhdx *.vmdk)|*.E01;*.dd;*.raw;*.001;*.img;*.vhd;*.vhdx;*.vmdk|"
    "Alle Dateien (*.*)|*.*";
inline constexpr const char* ImageScanText = "Abbild wird durchsucht ...";

// The box for an image that could not be opened or walked: why (German) and the file as given.
TUiMessage ImageUnreadableMessage(const std::string& why, const std::string& given);

// One cache of the image: the list's cells "#", "DB Name", "Beschreibung", "Größe DB",
// "Benutzer", and the address that opens it.
struct TImageCacheRow {
    std::string Number;
    std::string Name;
    std::string Description;
    std::string Size;
    std::string User;
    std::string Address; // IMAGE#pN:/path
    bool Deleted = false;
};

// A volume's search index, read in place (the readers copy it out first).
struct TImageSearchIndexFile {
    std::string shown; // its address
    std::string name;  // "Windows.db" or "Windows.edb"
    std::shared_ptr<const TReadSource> file;
    std::shared_ptr<const TReadSource> wal; // a Windows.db's -wal, when there is one
};

class TImageCatalog {
public:
    // Opens the image and walks every volume's profiles; none, with the German reason in
    // why, when it cannot be read or holds no caches. job: "Abbruch" (why "abgebrochen").
    static std::unique_ptr<TImageCatalog> Open(const std::filesystem::path& image, const std::string& given,
                                               std::string& why, TJob* job = nullptr);

    const std::string& Given() const { return FGiven; }
    // Every file the image is read from (each segment), for the pickers' evidence rule.
    std::vector<std::filesystem::path> Files() const { return FImage->Files(); }
    const std::vector<TImageCacheRow>& Rows() const { return FRows; }
    // What the page says of the image: volumes, caches, deleted ones.
    std::string Summary() const;

    // The cache at an address of this image, as a report input; none for other addresses.
    std::optional<report::TInput> Input(const std::string& address) const;
    // The volume of an address ("p2@1048576"); empty for other addresses.
    std::string VolumeOf(const std::string& address) const;
    // The search index of a volume, if it has one.
    const TImageSearchIndexFile* SearchIndexOf(const std::string& volume) const;

private:
    std::string FGiven;
    std::shared_ptr<image::TDiskImage> FImage;
    std::vector<TImageCacheRow> FRows;
    std::map<std::string, image::TFoundFile> FCaches;            // by address
    std::map<std::string, TImageSearchIndexFile> FSearchIndexes; // by volume
    std::size_t FVolumes = 0;
};

// A cache the window names: an address inside the open image (image may be null), else a
// file, as a report input.
report::TInput InputOf(const TImageCatalog* image, const std::filesystem::path& file, const std::string& shown);
// The evidence file behind it, whose folder a save target must not be: inside an image,
// the image (its first file), else the cache file.
std::filesystem::path EvidenceFileOf(const TImageCatalog* image, const std::filesystem::path& file,
                                     const std::string& shown);
// The checks before opening it; none when it is neither in the image nor an existing file
// (a stale name: nothing to say).
std::optional<TDatabaseCheck> CheckNamedDatabase(const TImageCatalog* image, const std::filesystem::path& file,
                                                 const std::string& shown);

} // namespace orv
