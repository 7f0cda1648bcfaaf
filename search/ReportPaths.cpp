/*
 * Fills report rows with the path, dates and size of the index item their thumbnail id leads to,
 * and supplies the map needed for that from an index file or from another source.
 * FindSearchIndexIn picks the file in a folder, LoadSearchIndex turns it into a map, and
 * ResolvePaths joins the map with the rows. LoadSearchIndexFrom first writes its source into the
 * private temporary folder, then uses the same loader and hash function on that copy. The
 * functions here share no state of their own.
 */
#include "ReportPaths.h"

#include "DiskImage.h"
#include "FileIO.h"
#include "Sha256.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace orv::search {

TResolveCounts ResolvePaths(report::TFileReport& report, const TThumbnailIdMap& map) {
    TResolveCounts counts;
    std::vector<std::uint64_t> hashes; // made distinct at the end: cheaper than a set per row
    const bool v20 = report.header && report.header->version == 20;
    for (report::TReportRow& row : report.rows) {
        // A free record's hash is 0: never an item's, even where an index holds a zero id.
        if (!row.header || (!v20 && row.header->hash == 0))
            continue;
        // A version 20 row is looked up by its identifier, other rows by the header's hash. That
        // is why the zero test above spares version 20: its hash is not the key.
        const std::vector<TMatch> found =
            v20 ? map.FindIdentifier(Utf8ToUtf16(row.identifier)) : map.Find(row.header->hash);
        if (found.empty())
            continue;
        const TMatch& m = found.front();
        row.path = m.item->path;
        row.pathUrl = m.item->url;
        row.pathName = m.item->name;
        row.pathOrder = ByteOrderName(m.order);
        row.pathModified = m.item->modified;
        row.pathCreated = m.item->created;
        row.pathAccessed = m.item->accessed;
        row.pathSize = m.item->size;
        row.pathIndexed = m.item->indexed;
        ++counts.records;
        hashes.push_back(row.header->hash);
    }
    // std::unique only drops equal neighbours, so the sort must come first: 9, 5, 5 becomes 5, 5,
    // 9 and then 5, 9, giving 2 hashes for 3 records.
    std::sort(hashes.begin(), hashes.end());
    counts.hashes = static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
    return counts;
}

std::optional<std::filesystem::path> FindSearchIndexIn(const std::filesystem::path& folder) {
    // Listed through the system's wide calls: also past 260 characters and for names
    // outside the ANSI code page on Windows.
    std::error_code ec;
    std::optional<std::filesystem::path> db, edb;
    for (const TFolderEntry& e : ListFolder(folder, ec)) {
        if (!e.regular)
            continue;
        std::u16string name = e.path.filename().u16string();
        // Folds A to Z only, independent of the locale; that is enough because both names compared
        // below are ASCII.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; });
        if (name == u"windows.db")
            db = e.path;
        else if (name == u"windows.edb")
            edb = e.path;
    }
    // Decided after the whole listing, since Windows.edb may be listed before Windows.db.
    return db ? db : edb;
}

std::string IndexFileSha256(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {};
    TReadOnlyFile f;
    if (!f.Open(file, ec))
        return {};
    const std::int64_t size = f.Size();
    if (size < 0)
        return {};
    TSha256 sha;
    std::vector<std::uint8_t> buf(1 << 20);
    for (std::uint64_t pos = 0; pos < static_cast<std::uint64_t>(size);) {
        // The minimum is taken in 64 bits and narrowed afterwards, so a large size is not
        // truncated where size_t has 32 bits. A file of 2,500,000 bytes is requested as 1,048,576,
        // 1,048,576 and 402,848 bytes.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), static_cast<std::uint64_t>(size) - pos));
        const std::int64_t n = f.ReadAt(pos, buf.data(), want);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        sha.Update({buf.data(), static_cast<std::size_t>(n)});
        // Advances by the bytes read, not by want, so a short read continues at the next unread
        // byte.
        pos += static_cast<std::uint64_t>(n);
    }
    return DigestHex(sha.Final());
}

std::optional<TThumbnailIdMap> LoadSearchIndex(const std::filesystem::path& file, std::string& why, TReadStats* stats,
                                               std::string* kind, TJob* job, TIndexHealth* health) {
    const auto reader = OpenSearchIndex(file, why);
    if (!reader)
        return std::nullopt;
    reader->SetJob(job);
    if (kind)
        *kind = reader->Kind();
    std::vector<TIndexItem> items;
    TReadStats own;
    const bool read = reader->Read(items, stats ? *stats : own, why);
    if (health)
        *health = reader->Health();
    if (!read)
        return std::nullopt;
    return TThumbnailIdMap(std::move(items));
}

std::optional<TThumbnailIdMap> LoadSearchIndexFrom(const TReadSource& file, const TReadSource* wal,
                                                   const std::string& name, std::string& why, std::string* kind,
                                                   TJob* job, TIndexHealth* health, std::string* sha256) {
    const std::filesystem::path dir = PrivateTempDir();
    if (dir.empty()) {
        why = "kein privater Ordner für die Kopie des Suchindex";
        return std::nullopt;
    }
    const std::filesystem::path copy = dir / ("orvanta-" + RandomHexTag(12) + "-" + name);
    // The Windows.db reader finds the log by adding "-wal" to the path it is given, so this name
    // must be exactly the copy's plus that suffix.
    std::filesystem::path walCopy = copy;
    walCopy += "-wal";
    std::optional<TThumbnailIdMap> map;
    if (image::CopyOut(file, copy, why) && (!wal || image::CopyOut(*wal, walCopy, why))) {
        map = LoadSearchIndex(copy, why, nullptr, kind, job, health);
        // Taken even when the load failed; it covers the main file only, not the WAL.
        if (sha256)
            *sha256 = IndexFileSha256(copy);
    }
    // Also reached after a failed CopyOut, when either file may be absent. The folder is released
    // only once both are gone.
    for (const std::filesystem::path& p : {copy, walCopy})
        if (FileExists(p))
            (void)WipeAndDeleteFile(p);
    ReleasePrivateTempDir();
    return map;
}

} // namespace orv::search
