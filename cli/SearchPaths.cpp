#include "SearchPaths.h"

#include "CliCommon.h"
#include "DiskImage.h"
#include "FileIO.h"
#include "OrvantaCli.h"
#include "ReportPaths.h"
#include "Sha256.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace orv::cli {

namespace {

namespace fs = std::filesystem;

// The folder stays as the user typed it and gets a separator only where it lacks one: on Linux
// both "in" and "in/" give "in/Windows.db". Either kind of slash counts as a separator on every
// platform.
std::string joined(const std::string& folder, const fs::path& name) {
    const bool sep = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    return folder + (sep ? "" : std::string(1, static_cast<char>(fs::path::preferred_separator))) +
           Utf16ToUtf8(name.filename().u16string());
}

} // namespace

struct TSearchPaths::TImpl {
    struct TIndex {
        fs::path file;
        report::TSearchIndexUse use;
        std::optional<search::TThumbnailIdMap> map;
        std::set<std::uint64_t> hashes;
        search::TIndexHealth health;

        void noteHealth() {
            use.state = search::StateCode(health);
            use.condition = search::HealthText(health);
        }
        // "(Windows.edb, unsauber beendet, 911 Einträge mit Kennung)"
        std::string usedText() const {
            return "(" + use.kind + (use.condition.empty() ? "" : ", " + use.condition) + ", " +
                   std::to_string(use.items) + " Einträge mit Kennung)";
        }
    };
    // Entries are only appended, so the positions kept in the two tables below stay valid, while a
    // reference to an entry may not survive the next append.
    std::vector<TIndex> indexes;
    std::vector<std::ptrdiff_t> ofArgument;      // position in indexes, -1 for none
    std::map<std::string, std::size_t> ofVolume; // an image's volume: position in indexes

    // An index inside an image: copied into our private folder (the readers need a path),
    // read, and wiped again whatever happens.
    TIndex& loadFromImage(const TImageSearchIndex& in) {
        TIndex ix;
        ix.use.file = in.shown;
        ix.use.automatic = true;
        std::string why;
        ix.map = search::LoadSearchIndexFrom(*in.file, in.wal.get(), in.name, why, &ix.use.kind, nullptr, &ix.health,
                                             &ix.use.sha256);
        ix.noteHealth();
        if (ix.map)
            ix.use.items = ix.map->Items().size();
        else
            ix.use.error = why;
        indexes.push_back(std::move(ix));
        return indexes.back();
    }

    TIndex& load(const fs::path& file, const std::string& shown, bool automatic) {
        TIndex ix;
        ix.file = file;
        ix.use.file = shown;
        ix.use.automatic = automatic;
        std::string why;
        // Ctrl+C stops a long index read too; the rows read show in the progress line.
        TJob& job = CommandJob();
        job.StartPhase("Suchindex " + TerminalText(shown) + ": Zeile");
        ix.map = search::LoadSearchIndex(file, why, nullptr, &ix.use.kind, &job, &ix.health);
        ix.noteHealth();
        // Hashed also when it cannot be used, so the report says which file failed.
        ix.use.sha256 = search::IndexFileSha256(file);
        if (ix.map)
            ix.use.items = ix.map->Items().size();
        else
            ix.use.error = why;
        indexes.push_back(std::move(ix));
        return indexes.back();
    }
};

TSearchPaths::TSearchPaths() : F(std::make_unique<TImpl>()) {}
// Defaulted here and not in the header, because unique_ptr needs the complete TImpl to delete it.
TSearchPaths::~TSearchPaths() = default;

bool TSearchPaths::Load(const std::string& explicitFile, const std::vector<std::string>& args, std::ostream& err,
                        int& rc, const std::vector<TImageSearchIndex>& inImages) {
    F->ofArgument.assign(args.size(), -1);
    if (!explicitFile.empty()) {
        const TImpl::TIndex& ix = F->load(PathArg(explicitFile), explicitFile, false);
        if (!ix.map) {
            err << "orvanta-cli: --search-index " << TerminalText(explicitFile + ": " + ix.use.error)
                << "\norvanta-cli: kein Bericht ohne die verlangten Pfade\n";
            rc = ExitFailure;
            return false;
        }
        F->ofArgument.assign(args.size(), 0);
        return true;
    }
    for (const TImageSearchIndex& in : inImages) {
        const TImpl::TIndex& ix = F->loadFromImage(in);
        F->ofVolume[in.key] = F->indexes.size() - 1;
        if (ix.map) {
            err << "orvanta-cli: Suchindex im Image gefunden und verwendet: " << TerminalText(in.shown) << ' '
                << ix.usedText() << '\n';
        } else {
            err << "orvanta-cli: Suchindex im Image gefunden, aber nicht lesbar: "
                << TerminalText(in.shown + ": " + ix.use.error) << " (Bericht ohne Pfade)\n";
            rc = ExitFailure;
        }
    }
    for (std::size_t a = 0; a < args.size(); ++a) {
        const fs::path folder = PathArg(args[a]);
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            continue;
        const auto found = search::FindSearchIndexIn(folder);
        if (!found)
            continue;
        // A folder named twice is read once.
        for (std::size_t k = 0; k < F->indexes.size() && F->ofArgument[a] < 0; ++k)
            if (fs::equivalent(F->indexes[k].file, *found, ec))
                F->ofArgument[a] = static_cast<std::ptrdiff_t>(k);
        if (F->ofArgument[a] >= 0)
            continue;
        const std::string shown = joined(args[a], *found);
        const TImpl::TIndex& ix = F->load(*found, shown, true);
        F->ofArgument[a] = static_cast<std::ptrdiff_t>(F->indexes.size() - 1);
        if (ix.map) {
            err << "orvanta-cli: Suchindex im Ordner gefunden und verwendet: " << TerminalText(shown) << ' '
                << ix.usedText() << '\n';
        } else {
            err << "orvanta-cli: Suchindex im Ordner gefunden, aber nicht lesbar: "
                << TerminalText(shown + ": " + ix.use.error) << " (Bericht ohne Pfade)\n";
            rc = ExitFailure;
        }
    }
    return true;
}

void TSearchPaths::Apply(report::TFileReport& r, std::size_t argument) {
    std::ptrdiff_t at = argument < F->ofArgument.size() ? F->ofArgument[argument] : -1;
    // A cache from an image changes over to the index of its volume, or to none if that volume has
    // none: image "disk.dd" with volume "2" is looked up as "disk.dd#2". After --search-index the
    // table is empty, so the named index stays in force for images too.
    if (!r.image.empty() && !F->ofVolume.empty()) {
        const auto it = F->ofVolume.find(r.image + "#" + r.volume);
        at = it != F->ofVolume.end() ? static_cast<std::ptrdiff_t>(it->second) : -1;
    }
    if (at < 0)
        return;
    TImpl::TIndex& ix = F->indexes[static_cast<std::size_t>(at)];
    if (!ix.map)
        return;
    ix.use.records += search::ResolvePaths(r, *ix.map).records;
    // Distinct over the run: one item is often cached at several sizes.
    for (const report::TReportRow& row : r.rows)
        if (!row.pathOrder.empty() && row.header)
            ix.hashes.insert(row.header->hash);
    ix.use.hashes = ix.hashes.size();
}

std::vector<fs::path> TSearchPaths::Files() const {
    std::vector<fs::path> files;
    for (const auto& ix : F->indexes) {
        if (ix.file.empty())
            continue; // read from a copy out of an image
        files.push_back(ix.file);
        // SQLite's log and shared-memory files, listed whether or not they exist and whatever the
        // kind of index.
        for (const char* companion : {"-wal", "-shm"}) {
            fs::path p = ix.file;
            p += companion;
            files.push_back(p);
        }
    }
    return files;
}

std::vector<report::TSearchIndexUse> TSearchPaths::Uses() const {
    std::vector<report::TSearchIndexUse> uses;
    for (const auto& ix : F->indexes)
        uses.push_back(ix.use);
    return uses;
}

void TSearchPaths::PrintSummary(std::ostream& err) const {
    for (const auto& ix : F->indexes)
        if (ix.map)
            err << "orvanta-cli: Suchindex " << TerminalText(ix.use.file)
                << (ix.use.condition.empty() ? "" : " (" + ix.use.condition + ")") << ": " << ix.use.records
                << " Datensätze mit Pfad, " << ix.use.hashes << " verschiedene Hashes\n";
}

} // namespace orv::cli
