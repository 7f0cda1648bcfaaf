/*
 * Turns a disk image into the rows of a database list and later resolves a row's address back to
 * the cache it stands for. TImageCatalog::Open walks the image once and fills the rows, a map of
 * caches keyed by address and a map of search indexes keyed by volume; the other methods only read
 * these. VolumeOf gives the key that SearchIndexOf expects. The free functions at the end try a
 * name as an address in the image first and fall back to the plain file.
 */
#include "ImageCatalog.h"

#include "DatabaseList.h"
#include "ImageInput.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <algorithm>
#include <cctype>

namespace orv {

namespace {

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, and UTF-8 bytes above 0x7F are
    // negative where char is signed, hence the detour through unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The list's description of a cache by its name, as for a folder.
std::string describe(const std::string& name) {
    // Only the searched name is lowered, so an entry in the two tables can match only if it is
    // written in lower case.
    const std::string n = lower(name);
    for (int i = 0; i < ThumbDBCount; ++i)
        if (n == ThumbDBFileNames[i])
            return ThumbDBDescriptions[i];
    for (int i = 0; i < ExtraThumbDBCount; ++i)
        if (n == ExtraThumbDBFileNames[i])
            return ExtraThumbDBDescriptions[i];
    // rfind from position 0 is a prefix test: "IconCache_32.db" gives "Symbole", a name that
    // matches nothing gives an empty text.
    return n.rfind("iconcache_", 0) == 0 ? "Symbole" : "";
}

} // namespace

TUiMessage ImageUnreadableMessage(const std::string& why, const std::string& given) {
    return {TMessageIcon::Critical, "Abbild öffnen", "Das Abbild kann nicht gelesen werden:\n" + why + '\n' + given};
}

std::unique_ptr<TImageCatalog> TImageCatalog::Open(const std::filesystem::path& image, const std::string& given,
                                                   std::string& why, TJob* job) {
    if (!image::ImagesSupported()) {
        why = image::kNoImageSupport;
        return nullptr;
    }
    if (job)
        job->StartPhase(ImageScanText);
    std::shared_ptr<image::TDiskImage> img = image::TDiskImage::Open(image, why);
    if (!img)
        return nullptr;
    if (img->Volumes().empty()) {
        why = "kein lesbares Dateisystem im Abbild";
        return nullptr;
    }
    const std::vector<image::TFoundFile> found = img->Discover();
    // Checked after the walk and before anything is built from its result, so a cancelled scan
    // yields null and no catalog.
    if (job && job->Cancelled()) {
        why = "abgebrochen";
        return nullptr;
    }
    auto catalog = std::unique_ptr<TImageCatalog>(new TImageCatalog);
    catalog->FGiven = given;
    catalog->FImage = img;
    catalog->FVolumes = img->Volumes().size();
    for (const image::TFoundFile& f : found) {
        const std::string volume = report::VolumeText(f.partition, f.volumeOffset);
        if (f.kind == image::TFoundKind::SearchIndex) {
            // One per volume: Windows.db before Windows.edb, as in a folder.
            const std::string name = f.path.substr(f.path.rfind('/') + 1);
            const bool isDb = lower(name) == "windows.db";
            // The result does not depend on the order of discovery: a Windows.edb is skipped when
            // the volume already has an entry, while a Windows.db replaces one.
            if (catalog->FSearchIndexes.count(volume) && !isDb)
                continue;
            TImageSearchIndexFile ix;
            ix.shown = image::AddressText(given, f.partition, f.path);
            ix.name = name;
            std::string ignored;
            ix.file = img->OpenFile(f, ignored);
            if (const auto wal = img->FindPath(f.partition, f.path + "-wal", ignored); wal && !wal->deleted)
                ix.wal = img->OpenFile(*wal, ignored);
            // Stored only if the file could be opened, so a Windows.db that fails to open leaves a
            // Windows.edb found earlier in place.
            if (ix.file)
                catalog->FSearchIndexes[volume] = std::move(ix);
            continue;
        }
        if (f.kind != image::TFoundKind::Cache)
            continue;
        TImageCacheRow row;
        row.Address = image::AddressText(given, f.partition, f.path);
        // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path
        // becomes the name.
        row.Name = f.path.substr(f.path.rfind('/') + 1);
        row.Description = describe(row.Name);
        while (!row.Description.empty() && row.Description.back() == ' ')
            row.Description.pop_back(); // the folder list's texts end in a blank
        if (f.deleted)
            row.Description += row.Description.empty() ? "gelöscht" : " (gelöscht)";
        row.User = f.user;
        row.Deleted = f.deleted;
        std::string ignored;
        // A cache that cannot be opened here still gets its row, with the size left empty.
        if (const auto src = img->OpenFile(f, ignored))
            row.Size = Utf16ToUtf8(FormatByteSize(src->Size(), true));
        // The key is the same text as the row's Address, which is what Input and VolumeOf are
        // later asked for; they match it exactly, case included.
        catalog->FCaches.emplace(row.Address, f);
        catalog->FRows.push_back(std::move(row));
    }
    // By user, then as the folder list orders them (the ten by size, then the others).
    std::stable_sort(catalog->FRows.begin(), catalog->FRows.end(),
                     [](const TImageCacheRow& a, const TImageCacheRow& b) { return lower(a.User) < lower(b.User); });
    // Numbered only after sorting, so "#" counts 0, 1, 2 down the list as shown.
    for (std::size_t i = 0; i < catalog->FRows.size(); ++i)
        catalog->FRows[i].Number = std::to_string(i);
    // Search indexes alone are not enough: without a single cache row there is no catalog.
    if (catalog->FRows.empty()) {
        why = "keine Miniaturansichten-Datenbanken in den Benutzerprofilen des Abbilds";
        return nullptr;
    }
    return catalog;
}

std::string TImageCatalog::Summary() const {
    // With three volumes and five caches, one of them deleted: "3 Datenträger, 5 Datenbanken in
    // Benutzerprofilen (davon 1 gelöscht)". The volume count includes volumes without caches.
    const auto deleted = std::count_if(FRows.begin(), FRows.end(), [](const TImageCacheRow& r) { return r.Deleted; });
    std::string text = std::to_string(FVolumes) + (FVolumes == 1 ? " Datenträger, " : " Datenträger, ") +
                       std::to_string(FRows.size()) + (FRows.size() == 1 ? " Datenbank" : " Datenbanken") +
                       " in Benutzerprofilen";
    if (deleted)
        text += " (davon " + std::to_string(deleted) + " gelöscht)";
    return text;
}

std::optional<report::TInput> TImageCatalog::Input(const std::string& address) const {
    const auto it = FCaches.find(address);
    if (it == FCaches.end())
        return std::nullopt;
    return report::ImageFileInput(FGiven, FImage, it->second, address);
}

std::string TImageCatalog::VolumeOf(const std::string& address) const {
    const auto it = FCaches.find(address);
    return it == FCaches.end() ? std::string() : report::VolumeText(it->second.partition, it->second.volumeOffset);
}

const TImageSearchIndexFile* TImageCatalog::SearchIndexOf(const std::string& volume) const {
    const auto it = FSearchIndexes.find(volume);
    // Points into the catalog's own map, so it must not be used after the catalog is gone.
    return it == FSearchIndexes.end() ? nullptr : &it->second;
}

report::TInput InputOf(const TImageCatalog* image, const std::filesystem::path& file, const std::string& shown) {
    if (image)
        if (std::optional<report::TInput> in = image->Input(shown))
            return std::move(*in);
    return report::TInput(file, shown);
}

std::filesystem::path EvidenceFileOf(const TImageCatalog* image, const std::filesystem::path& file,
                                     const std::string& shown) {
    if (image && image->Input(shown)) {
        const std::vector<std::filesystem::path> files = image->Files();
        if (!files.empty())
            return files.front();
    }
    return file;
}

std::optional<TDatabaseCheck> CheckNamedDatabase(const TImageCatalog* image, const std::filesystem::path& file,
                                                 const std::string& shown) {
    if (image)
        if (const std::optional<report::TInput> in = image->Input(shown))
            return CheckThumbDatabase(*in);
    // The overload with an error code does not throw; a path that cannot be queried counts as no
    // regular file and ends in nullopt.
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return CheckThumbDatabase(file, shown);
}

} // namespace orv
