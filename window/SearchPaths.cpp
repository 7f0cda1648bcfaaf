#include "SearchPaths.h"

#include "CacheReport.h"
#include "ReportPaths.h"
#include "TextUtils.h"

namespace orv {

std::unordered_map<std::int32_t, std::string> EntryPaths(report::TFileReport& report,
                                                         const search::TThumbnailIdMap& index) {
    // The same join as the report's, so a tile and the saved report never disagree.
    search::ResolvePaths(report, index);
    std::unordered_map<std::int32_t, std::string> paths;
    // emplace keeps the first path if two rows carry the same entry number.
    for (const report::TReportRow& row : report.rows)
        if (row.entry && !row.path.empty())
            paths.emplace(*row.entry, row.path);
    return paths;
}

void TSearchTask::Run() {
    // Hostile files may exhaust memory: the window reports that, and keeps its state.
    try {
        runUnguarded();
    } catch (const std::exception& e) {
        // Drops an index that was read before a later step threw. If the task was given the
        // state's index, only the task's reference goes; FIndex still holds it.
        index.reset();
        entryPaths.clear();
        why = std::string("Interner Fehler: ") + e.what();
    }
}

void TSearchTask::runUnguarded() {
    TJob* const progress = job.get();
    if (!indexFile.empty()) {
        if (progress)
            progress->StartPhase("Suchindex wird gelesen ...");
        auto loaded = imageIndex ? search::LoadSearchIndexFrom(*imageIndex->file, imageIndex->wal.get(),
                                                               imageIndex->name, why, &kind, progress, &health, &sha256)
                                 : search::LoadSearchIndex(indexFile, why, nullptr, &kind, progress, &health);
        if (!loaded)
            return;
        index = std::make_shared<const search::TThumbnailIdMap>(std::move(*loaded));
    }
    if (!index || cache.path.empty())
        return;
    report::TReportOptions options;
    options.recordSha256 = false; // only the ids are wanted here
    options.job = progress;
    if (progress)
        progress->StartPhase("Suchindex: Pfade werden zugeordnet ...");
    std::string cacheWhy;
    if (auto rows = report::BuildInputReport(cache, options, cacheWhy))
        entryPaths = EntryPaths(*rows, *index);
}

namespace {

std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::error_code ec;
    // Made absolute and normalized, so "a/../b/x.db" and "b/x.db" give the same folder. The
    // comparison is textual; links are not resolved.
    return std::filesystem::absolute(file, ec).lexically_normal().parent_path();
}

std::shared_ptr<TSearchTask> newTask(report::TInput cache) {
    auto task = std::make_shared<TSearchTask>();
    task->cache = std::move(cache);
    return task;
}

} // namespace

void TSearchIndexState::leaveFor(const std::filesystem::path& place) {
    if (FIndex && FPicked)
        FDropped = TUiMessage{TMessageIcon::Information, "Suchindex",
                              "Der gewählte Suchindex gehört zu einer Datenbank in einem anderen Ordner und "
                              "wird nicht mehr verwendet:\n" +
                                  Utf16ToUtf8(FIndexFile.u16string())};
    FPicked = false;
    FIndex.reset();
    FIndexFile.clear();
    FHealth = {};
    FKind.clear();
    FSha256.clear();
    FFolder = place;
    FFolderKnown = true;
}

std::shared_ptr<TSearchTask> TSearchIndexState::TaskForDatabase(const std::filesystem::path& cacheFile,
                                                                const std::string& cacheGiven) {
    const std::filesystem::path folder = folderOf(cacheFile);
    auto task = newTask(report::TInput(cacheFile, cacheGiven));
    FDropped.reset();
    FResolved = 0;
    if (!FFolderKnown || folder != FFolder) {
        leaveFor(folder);
        const auto found = search::FindSearchIndexIn(folder);
        if (!found)
            return nullptr;
        task->indexFile = *found;
    } else if (FIndex) {
        task->index = FIndex;
    } else {
        return nullptr; // none there, or it could not be read
    }
    return task;
}

std::shared_ptr<TSearchTask> TSearchIndexState::TaskForImageDatabase(const report::TInput& cache,
                                                                     const std::string& volume,
                                                                     const TImageSearchIndexFile* index) {
    // A place of its own per volume of an image, never taken for a folder's.
    const std::filesystem::path place(Utf8ToUtf16("image:" + cache.image + "#" + volume));
    auto task = newTask(cache);
    FDropped.reset();
    FResolved = 0;
    if (!FFolderKnown || place != FFolder) {
        leaveFor(place);
        if (!index)
            return nullptr;
        task->indexFile = std::filesystem::path(Utf8ToUtf16(index->shown));
        task->imageIndex = *index;
    } else if (FIndex) {
        task->index = FIndex;
    } else {
        return nullptr;
    }
    return task;
}

std::shared_ptr<TSearchTask> TSearchIndexState::TaskForPicked(const std::filesystem::path& indexFile,
                                                              const std::filesystem::path& cacheFile,
                                                              const std::string& cacheGiven) {
    auto task = newTask(report::TInput(cacheFile, cacheGiven));
    task->indexFile = indexFile;
    return task;
}

std::optional<TUiMessage> TSearchIndexState::DatabaseTaskEnded(const TSearchTask& task, bool finished) {
    if (!finished) {
        if (!task.indexFile.empty())
            FFolderKnown = false; // not read: the next database of the folder tries again
        return std::nullopt;
    }
    if (!task.why.empty())
        return TUiMessage{TMessageIcon::Warning, "Suchindex",
                          "Der Suchindex im Ordner der Datenbank kann nicht verwendet werden:\n" + task.why + '\n' +
                              Utf16ToUtf8(task.indexFile.u16string())};
    if (!task.indexFile.empty()) {
        FIndex = task.index;
        FIndexFile = task.indexFile;
        FHealth = task.health;
        FKind = task.kind;
        FSha256 = task.sha256;
    }
    FResolved = task.entryPaths.size();
    return std::nullopt;
}

bool TSearchIndexState::PickedTaskEnded(const TSearchTask& task, bool finished, std::optional<TUiMessage>& message) {
    message.reset();
    if (!finished)
        return false; // the index in use so far stays
    if (!task.why.empty()) {
        message = TUiMessage{TMessageIcon::Critical, "Suchindex wählen",
                             "Der Suchindex kann nicht verwendet werden:\n" + task.why + '\n' +
                                 Utf16ToUtf8(task.indexFile.u16string())};
        return false;
    }
    FIndex = task.index;
    FIndexFile = task.indexFile;
    FHealth = task.health;
    FKind = task.kind;
    FSha256.clear();
    FResolved = task.entryPaths.size();
    FPicked = true;
    FFolder = folderOf(task.cache.path);
    FFolderKnown = true;
    if (task.entryPaths.empty())
        message = TUiMessage{TMessageIcon::Information, "Suchindex wählen",
                             "Der Suchindex kennt keines der Bilder dieser Datenbank."};
    return true;
}

std::optional<report::TSearchIndexUse> TSearchIndexState::Use() const {
    if (!FIndex)
        return std::nullopt;
    report::TSearchIndexUse use;
    use.file = Utf16ToUtf8(FIndexFile.u16string());
    use.kind = FKind;
    use.sha256 = FSha256;
    use.automatic = !FPicked;
    use.items = FIndex->Items().size();
    use.state = search::StateCode(FHealth);
    use.condition = search::HealthText(FHealth);
    return use;
}

std::string TSearchIndexState::StatusText(std::int64_t pictures) const {
    if (!FIndex)
        return {};
    std::string text = "Suchindex: " + Utf16ToUtf8(FIndexFile.filename().u16string());
    if (FHealth.known)
        text += " (" + search::HealthText(FHealth) + ")";
    return text + " \u2013 " + GermanCount(static_cast<std::int64_t>(FResolved)) + " von " + GermanCount(pictures) +
           (pictures == 1 ? " Bild zugeordnet" : " Bildern zugeordnet");
}

std::shared_ptr<TSearchTask> SearchTaskOf(TSearchIndexState& state, const TImageCatalog* image,
                                          const std::filesystem::path& file, const std::string& shown) {
    if (image) {
        if (const std::optional<report::TInput> in = image->Input(shown)) {
            const std::string volume = image->VolumeOf(in->given);
            return state.TaskForImageDatabase(*in, volume, image->SearchIndexOf(volume));
        }
    }
    return state.TaskForDatabase(file, shown);
}

} // namespace orv
