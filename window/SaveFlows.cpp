/*
 * Runs the window's save actions: one picture, all pictures in entry order, pictures saved per
 * record with a manifest, and the HTML report. The longer ones are flow objects that do their work
 * against a TJob, which carries progress and cancellation, and keep counts and error texts in
 * their members. Their summaries turn those members into German sentences, so they are meant to be
 * read after the work has ended. The report flow works in two stages: Read builds the report in
 * memory, and Write must follow it to put the page on disk.
 */
#include "SaveFlows.h"

#include "EntryExport.h"
#include "FileIO.h"
#include "HtmlReport.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <set>
#include <system_error>

namespace orv {

namespace fs = std::filesystem;

// The message names the path ExportThumb returned, not one put together from folder and index.
TUiMessage SaveOneImage(const TVLThumbsDB& db, std::int32_t index, const fs::path& folder,
                        const TThumbDecoder& decoder) {
    // Success is what was written, not whatever file happens to bear the name.
    if (const auto written = ExportThumb(db, index, folder, TExportPolicy{}, decoder))
        return {TMessageIcon::Information, "Miniaturansicht",
                "Das Bild wurde als " + Utf16ToUtf8(written->u16string()) + " gesichert"};
    return {TMessageIcon::Critical, "Miniaturansicht", "Das Bild konnte nicht gesichert werden"};
}

TSaveAllFlow::TSaveAllFlow(const TVLThumbsDB& db, fs::path folder, const TThumbDecoder& decoder, TJob& job)
    : FDb(db), FFolder(std::move(folder)), FJob(job), FCount(db.NumThumbs()) {
    // The total is the number of entries, not of pictures written, because entries that yield no
    // file advance the progress too.
    FJob.StartPhase("Bilder werden gespeichert ...", static_cast<std::uint64_t>(FCount));
    // The workers check the images on every core; Step writes them in entry order.
    if (FCount > 0)
        FPool.emplace(FDb, FCount, FPolicy, decoder);
}

// Handles one entry per call and returns false once there is nothing left or the job was
// cancelled. With three entries, three calls return true and the fourth false. The first test also
// keeps an empty database away from the pool, which was never created for it.
bool TSaveAllFlow::Step() {
    if (FNext >= FCount || FJob.Cancelled())
        return false;
    try {
        // An entry for which nothing is written still counts as handled; Summary derives the
        // skipped ones from the difference.
        if (WriteExport(FPool->Next(), FFolder, FPolicy))
            ++FWritten;
    } catch (...) {
        // The job records the error for Summary before the caller sees the exception. FNext stays
        // on the failing entry.
        FJob.Fail(std::current_exception());
        throw;
    }
    ++FNext;
    FJob.SetDone(static_cast<std::uint64_t>(FNext));
    return true;
}

// A folder as the summaries name it: as picked, without the delimiter a picker may leave
// at its end (a "; " after it would read as part of the path).
static std::string shownFolder(const std::filesystem::path& folder) {
    // "C:\Export\" has no file name, so its parent "C:\Export" is shown. "C:\" has no relative
    // part and stays as it is, since its delimiter belongs to the root.
    const std::filesystem::path p =
        folder.has_filename() || !folder.has_relative_path() ? folder : folder.parent_path();
    return Utf16ToUtf8(p.u16string());
}

// The %1 stays in the text for the caller to fill in; 12 entries give "Bild %1 von 12".
std::string TSaveAllFlow::ProgressFormat(std::int32_t count) { return "Bild %1 von " + std::to_string(count); }

std::string TSaveAllFlow::Summary() const {
    const std::string written = FWritten == 1 ? "1 Bild" : std::to_string(FWritten) + " Bilder";
    std::string text = written + " gespeichert in " + shownFolder(FFolder);
    // Asked before the count, because a failed step also leaves FNext below FCount and would
    // otherwise read as a plain stop.
    if (FJob.Failed())
        return text + "; abgebrochen nach einem Fehler: " + FJob.ErrorText();
    if (FNext < FCount)
        return text + "; abgebrochen nach " + std::to_string(FNext) + " von " + std::to_string(FCount) + " Einträgen";
    // Here each entry was handled, so the difference is what was skipped: 8 written of 10 adds "2
    // ohne darstellbares Bild übersprungen".
    if (FWritten < FCount)
        text += " (" + std::to_string(FCount - FWritten) + " ohne darstellbares Bild übersprungen)";
    return text;
}

// Tries manifest.csv, then manifest-2.csv, manifest-3.csv and so on, so earlier manifests in the
// folder are kept.
fs::path FreeManifestName(const fs::path& folder) {
    for (int n = 1;; ++n) {
        const fs::path file =
            folder / (n == 1 ? std::string("manifest.csv") : "manifest-" + std::to_string(n) + ".csv");
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // a taken name.
        if (!fs::exists(fs::symlink_status(file, ec)))
            return file;
    }
}

TSaveNamedFlow::TSaveNamedFlow(report::TInput cache, fs::path folder,
                               std::function<bool(std::span<const std::uint8_t>)> decodes,
                               std::function<void(report::TFileReport&)> resolvePaths)
    : FCache(std::move(cache)), FFolder(std::move(folder)), FDecodes(std::move(decodes)),
      FResolvePaths(std::move(resolvePaths)) {}

// Saves the pictures, tallies the outcome of each entry and then writes the manifest. The results
// stay in the members for Summary and Problem; a system error ends up in FWhy instead of leaving
// the method.
void TSaveNamedFlow::Run(TJob& job) {
    job.StartPhase(Phase);
    try {
        const out::TOutputFolder folder(FFolder);
        report::TNamedSave how;
        how.decodes = FDecodes;
        how.job = &job;
        how.onRecord = [&job] { job.AddDone(); };
        std::vector<report::TSavedEntry> entries;
        auto r = report::SaveNamedEntries(FCache, folder, how, entries, FStopped, FWhy);
        // No report means there is nothing to list, so no manifest is written. The reason is
        // prefixed with the cache's name as given.
        if (!r) {
            FWhy = FCache.given + ": " + FWhy;
            return;
        }
        // Has to come before the manifest rows are made, as they are built from the same report.
        if (FResolvePaths)
            FResolvePaths(*r);
        for (const report::TSavedEntry& e : entries) {
            switch (e.outcome) {
            case report::TSaveOutcome::Pending: break;
            case report::TSaveOutcome::NotTaken: ++FSkipped; break;
            case report::TSaveOutcome::Saved:
                ++FSaved;
                // A file that fails its check is still on disk, so it counts as saved and as a
                // failed check.
                FFailedChecks += e.verified ? 0 : 1;
                break;
            case report::TSaveOutcome::Exists: ++FExisting; break;
            case report::TSaveOutcome::ReadFailed: ++FUnreadable; break;
            case report::TSaveOutcome::WriteFailed:
                // Keeps the first reason: one already set by the save itself, or that of the
                // earliest entry that could not be written.
                if (FWhy.empty())
                    FWhy = e.why;
                break;
            }
        }
        std::string manifest = std::string(out::kManifestColumns) + "\r\n";
        report::AppendManifestRows(manifest, *r, entries, false);
        // Written also after "Abbruch": it lists the files that were saved.
        FManifest = FreeManifestName(FFolder);
        WriteNewFile(FManifest, manifest.data(), manifest.size());
    } catch (const std::system_error& e) {
        // The name was set before the write. Clearing it keeps Summary from naming a manifest that
        // was not completed.
        FManifest.clear();
        FWhy = Utf16ToUtf8(GermanErrorMessage(e));
    }
}

std::string TSaveNamedFlow::Summary(const TJob& job) const {
    const std::string where = shownFolder(FFolder);
    std::string text = (FSaved == 1 ? std::string("1 Bild") : std::to_string(FSaved) + " Bilder") +
                       " nach Datensatz gespeichert in " + where;
    if (!FManifest.empty())
        text += ", Manifest " + Utf16ToUtf8(FManifest.filename().u16string());
    std::vector<std::string> notes;
    if (FSkipped)
        notes.push_back(std::to_string(FSkipped) + " ohne darstellbares Bild übersprungen");
    if (FExisting)
        notes.push_back(std::to_string(FExisting) + " bestehende Dateien nicht ersetzt");
    if (FUnreadable)
        notes.push_back(std::to_string(FUnreadable) + " nicht lesbar");
    if (FFailedChecks)
        notes.push_back(std::to_string(FFailedChecks) + " Prüfungen fehlgeschlagen");
    // The first note opens the parenthesis, later ones follow a comma and the last closes it. Two
    // skipped and one unreadable give " (2 ohne darstellbares Bild übersprungen, 1 nicht lesbar)".
    for (std::size_t i = 0; i < notes.size(); ++i)
        text += (i ? ", " : " (") + notes[i] + (i + 1 == notes.size() ? ")" : "");
    // An error takes precedence over a cancelled job, so its reason is not lost.
    if (!FWhy.empty())
        return text + "; abgebrochen nach einem Fehler: " + FWhy;
    if (job.Cancelled())
        return text + "; abgebrochen";
    return text;
}

// None means no message box is needed. Skipped entries do not raise one; they appear in Summary
// only.
std::optional<TUiMessage> TSaveNamedFlow::Problem() const {
    if (FWhy.empty() && !FExisting && !FFailedChecks)
        return std::nullopt;
    std::string text = "Nicht alle Bilder wurden gespeichert";
    if (!FWhy.empty())
        text += ":\n" + FWhy;
    if (FExisting)
        text += "\n" + std::to_string(FExisting) + " Dateien bestanden schon und wurden nicht ersetzt.";
    if (FFailedChecks)
        text += "\n" + std::to_string(FFailedChecks) + " gespeicherte Dateien haben die Prüfung nicht bestanden.";
    return TUiMessage{TMessageIcon::Warning, "Alle Bilder speichern", text};
}

// A name is free only if both the page and its files folder are. If report.html is gone but its
// folder remains, the next candidate is report-2.html, so a new report does not mix with old
// files.
fs::path FreeReportName(const fs::path& folder) {
    for (int n = 1;; ++n) {
        const fs::path page = folder / (n == 1 ? std::string("report.html") : "report-" + std::to_string(n) + ".html");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(page, ec)) &&
            !fs::exists(fs::symlink_status(report::HtmlFilesFolder(page), ec)))
            return page;
    }
}

// What Read leaves for Write, and Write for Summary and Outcome: the report or the reason it is
// missing, and the result of the writing.
struct TReportBuilt {
    std::optional<report::TFileReport> file;
    std::string why;
    report::THtmlResult result;
};

TReportFlow::TReportFlow(TReportRun run) : FRun(std::move(run)), FBuilt(std::make_unique<TReportBuilt>()) {}
// Defined here, where TReportBuilt is complete, because deleting it through the smart pointer
// needs the full type.
TReportFlow::~TReportFlow() = default;

void TReportFlow::Read(TJob& job) {
    job.StartPhase(ReadPhase);
    report::TReportOptions options;
    options.fileSha256 = true;
    options.decodes = FRun.Decodes;
    options.job = &job;
    // The page's stored bytes come from the same opening: inside an image there is no
    // name to open again, and a locked cache is copied once.
    options.keepEvidence = true;
    // On failure the file stays empty and the reason waits in why; Write turns it into the
    // result's error.
    FBuilt->file = report::BuildInputReport(FRun.Database, options, FBuilt->why);
    if (FBuilt->file && FRun.ResolvePaths)
        FRun.ResolvePaths(*FBuilt->file);
    if (FBuilt->file && FRun.SearchIndex) {
        std::set<std::uint64_t> hashes;
        // Counted from zero, so a second Read does not add to the first.
        FRun.SearchIndex->records = 0;
        for (const report::TReportRow& row : FBuilt->file->rows)
            if (!row.pathOrder.empty()) {
                ++FRun.SearchIndex->records;
                // The set counts distinct hashes: three rows with hashes 5, 5 and 7 make 3 records
                // and 2 hashes. A row without a header counts as a record only.
                if (row.header)
                    hashes.insert(row.header->hash);
            }
        FRun.SearchIndex->hashes = hashes.size();
        // Hashing the index file is skipped when the sum is already known, or when the function or
        // the file name is not given.
        if (FRun.SearchIndex->sha256.empty() && FRun.FileSha256 && !FRun.SearchIndexFile.empty())
            FRun.SearchIndex->sha256 = FRun.FileSha256(FRun.SearchIndexFile);
    }
}

void TReportFlow::Write(TJob& job, const std::function<bool(std::size_t, std::size_t)>& step) {
    // Both early exits still fill in the result, since Summary and Outcome look there to tell a
    // cancel from a failure.
    if (job.Cancelled()) {
        FBuilt->result.cancelled = true;
        return;
    }
    if (!FBuilt->file) {
        FBuilt->result.error = FRun.Database.given + ": " + FBuilt->why;
        return;
    }
    report::THtmlOptions options;
    options.tool = FRun.Tool;
    options.caseText = FRun.CaseText;
    options.examiner = FRun.Examiner;
    if (FRun.SearchIndex)
        options.searchIndexes.push_back(*FRun.SearchIndex);
    // The input points to the report inside FBuilt, which must stay in place until the writer
    // returns.
    const std::vector<report::THtmlInput> inputs = {{&*FBuilt->file, ""}};
    job.StartPhase(WritePhase);
    FBuilt->result = report::WriteHtmlReport(FRun.Page, inputs, options, [&](std::size_t done, std::size_t total) {
        job.SetTotal(total);
        job.SetDone(done);
        // step runs before the job is asked, so a cancel made during step takes effect in the same
        // round.
        return step(done, total) && !job.Cancelled();
    });
}

std::string TReportFlow::Summary(const TJob& job) const {
    const report::THtmlResult& r = FBuilt->result;
    // A cancel that came after the page was completely written does not count: the report exists
    // and is announced as saved.
    if (r.cancelled || (job.Cancelled() && !r.ok))
        return "Bericht abgebrochen: nichts gespeichert";
    if (!r.ok)
        return "Bericht nicht gespeichert: " + r.error;
    const std::size_t records = FBuilt->file ? FBuilt->file->rows.size() : 0;
    return "Bericht gespeichert: " + Utf16ToUtf8(FRun.Page.u16string()) + " (" +
           (records == 1 ? std::string("1 Datensatz") : std::to_string(records) + " Datensätze") + ", " +
           std::to_string(r.filesSaved) + (r.filesSaved == 1 ? " Datei" : " Dateien") + " in " +
           Utf16ToUtf8(report::HtmlFilesFolder(FRun.Page).filename().u16string()) + ")";
}

// A cancel gives no message, a failure gives the reason, and success asks whether to open the
// page. The conditions match those in Summary, so the two agree.
std::optional<TUiMessage> TReportFlow::Outcome(const TJob& job) const {
    const report::THtmlResult& r = FBuilt->result;
    if (r.cancelled || (job.Cancelled() && !r.ok))
        return std::nullopt;
    if (!r.ok)
        return TUiMessage{TMessageIcon::Critical, "Bericht speichern",
                          "Der Bericht konnte nicht gespeichert werden:\n" + r.error};
    return TUiMessage{TMessageIcon::Question, "Bericht speichern",
                      "Der Bericht wurde gespeichert:\n" + Utf16ToUtf8(FRun.Page.u16string()) +
                          "\n\nIm Browser öffnen?",
                      TMessageButtons::YesNo, true};
}

} // namespace orv
