// The window's use of the Windows Search index: reading an index and joining it with the
// open database, as one piece of work that runs beside the window.
#pragma once

#include "ImageCatalog.h"
#include "UiMessage.h"

#include "Job.h"
#include "ReportPaths.h"
#include "SearchIndex.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace orv {

// Entry number (as the window counts them) -> original path, for the rows of a report
// whose id resolves; rows of no entry (found past the chain) have no tile and are left out.
std::unordered_map<std::int32_t, std::string> EntryPaths(report::TFileReport& report,
                                                         const search::TThumbnailIdMap& index);

struct TSearchTask {
    // What to read: indexFile when set (then index is what it read), else index as given.
    // An index inside a disk image is read from imageIndex, indexFile then its address.
    std::filesystem::path indexFile;
    std::optional<TImageSearchIndexFile> imageIndex;
    std::shared_ptr<const search::TThumbnailIdMap> index;
    // The open database (the evidence, not the window's copy); inside a disk image read
    // through it.
    report::TInput cache;
    // Progress and cancel; shared, as an abandoned task may outlive the window's job.
    std::shared_ptr<TJob> job;

    std::string why;             // set when indexFile could not be read (German)
    search::TIndexHealth health; // of indexFile, as its reader found it
    std::string kind;            // "Windows.db" or "Windows.edb", once indexFile is known as one
    std::string sha256;          // of an index read from a disk image (its copy's)
    std::unordered_map<std::int32_t, std::string> entryPaths;

    void Run();

private:
    void runUnguarded();
};

// Which index serves the open database: the one of its folder, found there when a
// database of the folder is opened or picked for it. A database of another folder changes
// to that folder's own index, or to none.
class TSearchIndexState {
public:
    static constexpr const char* ReadText = "Suchindex wird gelesen ...";
    static constexpr const char* JoinText = "Suchindex: Pfade werden zugeordnet ...";

    // The task to run for a database just opened; none when its folder has no usable index.
    std::shared_ptr<TSearchTask> TaskForDatabase(const std::filesystem::path& cacheFile, const std::string& cacheGiven);
    // The same for a database inside a disk image: its volume's index (none: the volume has
    // none) serves every database of that volume.
    std::shared_ptr<TSearchTask> TaskForImageDatabase(const report::TInput& cache, const std::string& volume,
                                                      const TImageSearchIndexFile* index);
    // The task for an index the examiner picked for the open database.
    static std::shared_ptr<TSearchTask> TaskForPicked(const std::filesystem::path& indexFile,
                                                      const std::filesystem::path& cacheFile,
                                                      const std::string& cacheGiven);
    // A task of TaskForDatabase ended (finished false: "Abbruch" ended the wait). The
    // message to show, if any.
    std::optional<TUiMessage> DatabaseTaskEnded(const TSearchTask& task, bool finished);
    // A task of TaskForPicked ended: true when its index is now in use. message gets what
    // to show, if anything.
    bool PickedTaskEnded(const TSearchTask& task, bool finished, std::optional<TUiMessage>& message);

    // Set by TaskForDatabase when a database of another folder drops the index the
    // examiner picked, so the window can say so; taken once.
    std::optional<TUiMessage> TakeDroppedNotice() { return std::exchange(FDropped, std::nullopt); }

    const std::shared_ptr<const search::TThumbnailIdMap>& Index() const { return FIndex; }
    const std::filesystem::path& IndexFile() const { return FIndexFile; }

    // The index in use as a report names it (its SHA-256 left to the report, which
    // reads beside the window); none while none is in use.
    std::optional<report::TSearchIndexUse> Use() const;

    // The status bar's word on the index in use for the open database of pictures
    // entries, e.g. "Suchindex: Windows.edb (unsauber beendet) – 412 von 1.905 Bildern
    // zugeordnet"; empty while none is in use.
    std::string StatusText(std::int64_t pictures) const;

private:
    // Another folder, or another volume of an image: the index in use so far goes (a picked
    // one with a word for the examiner).
    void leaveFor(const std::filesystem::path& place);

    std::shared_ptr<const search::TThumbnailIdMap> FIndex;
    std::filesystem::path FIndexFile;
    // The folder whose databases the index serves; also set when the index found there
    // cannot be read, so the examiner is told once and not at every database of it.
    std::filesystem::path FFolder;
    bool FFolderKnown = false;
    bool FPicked = false; // FIndex was picked by the examiner, not found beside the database
    search::TIndexHealth FHealth;
    std::string FKind;
    std::string FSha256;       // known for an index read from a disk image
    std::size_t FResolved = 0; // pictures of the open database that got a path
    std::optional<TUiMessage> FDropped;
};

// The task that finds the search index for the open database: for a cache inside an image
// the index of its volume serves it, as a folder's index serves a loose cache.
std::shared_ptr<TSearchTask> SearchTaskOf(TSearchIndexState& state, const TImageCatalog* image,
                                          const std::filesystem::path& file, const std::string& shown);

} // namespace orv
