#include "ReportPaths.h"

#include "TextUtils.h"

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
    std::sort(hashes.begin(), hashes.end());
    counts.hashes = static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
    return counts;
}

std::optional<std::filesystem::path> FindSearchIndexIn(const std::filesystem::path& folder) {
    std::error_code ec;
    std::optional<std::filesystem::path> db, edb;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::error_code fec;
        if (!it->is_regular_file(fec))
            continue;
        if (name == "windows.db")
            db = it->path();
        else if (name == "windows.edb")
            edb = it->path();
    }
    return db ? db : edb;
}

std::optional<TThumbnailIdMap> LoadSearchIndex(const std::filesystem::path& file, std::string& why, TReadStats* stats,
                                               std::string* kind, TJob* job) {
    const auto reader = OpenSearchIndex(file, why);
    if (!reader)
        return std::nullopt;
    reader->SetJob(job);
    if (kind)
        *kind = reader->Kind();
    std::vector<TIndexItem> items;
    TReadStats own;
    if (!reader->Read(items, stats ? *stats : own, why))
        return std::nullopt;
    return TThumbnailIdMap(std::move(items));
}

} // namespace orv::search
