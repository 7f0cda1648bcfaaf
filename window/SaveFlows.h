// The window's save commands as flows over the core's job: save one, save all and the
// case report. Each takes a TJob (progress, "Abbruch", first error) and ends with what the
// window says about it; the window only picks the folder and shows the job.
#pragma once

#include "UiMessage.h"

#include "ExportPool.h"
#include "Job.h"
#include "ThumbExport.h"
#include "VLThumbsDB.h"

#include "CacheReport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orv {

// Save one: the entry's stored bytes into folder, and the message that says how it went.
// A failed write throws (std::system_error), as every save does.
TUiMessage SaveOneImage(const TVLThumbsDB& db, std::int32_t index, const std::filesystem::path& folder,
                        const TThumbDecoder& decoder);

// Save all: every entry the views can show into folder, in entry order, one Step at a
// time so the window can show each; workers check the images meanwhile.
class TSaveAllFlow {
public:
    TSaveAllFlow(const TVLThumbsDB& db, std::filesystem::path folder, const TThumbDecoder& decoder, TJob& job);
    // Saves the next entry; false once all are handled or the job is cancelled. A failed
    // read or write throws and is the job's first error.
    bool Step();
    std::int32_t Count() const { return FCount; }
    // The entry Step handled last (from 0).
    std::int32_t Handled() const { return FNext - 1; }
    std::int32_t Written() const { return FWritten; }
    // The progress label's text, %1 standing for the entry handled last.
    static std::string ProgressFormat(std::int32_t count);
    // What the run did, in German.
    std::string Summary() const;

private:
    const TVLThumbsDB& FDb;
    std::filesystem::path FFolder;
    TJob& FJob;
    TExportPolicy FPolicy;
    std::int32_t FCount = 0;
    std::int32_t FNext = 0;
    std::int32_t FWritten = 0;
    std::optional<TExportPool> FPool;
};

// Save all with entry names: every record whose data lies in the cache and decodes, saved
// as <stem>_<record>_<hash>.<kind>, read back, with a manifest row each in manifest.csv
// (manifest-2.csv and so on when one is there: nothing is replaced), as the command line's
// extract --names entry --manifest does.
std::filesystem::path FreeManifestName(const std::filesystem::path& folder);

class TSaveNamedFlow {
public:
    TSaveNamedFlow(report::TInput cache, std::filesystem::path folder,
                   std::function<bool(std::span<const std::uint8_t>)> decodes,
                   std::function<void(report::TFileReport&)> resolvePaths);
    static constexpr const char* Phase = "Bilder werden nach Datensatz gespeichert ...";
    // Beside the window: records as done, "Abbruch" saves no further record.
    void Run(TJob& job);
    // What the run did, in German, for the status line.
    std::string Summary(const TJob& job) const;
    // The box to show at the end, when something went wrong.
    std::optional<TUiMessage> Problem() const;
    const std::filesystem::path& Manifest() const { return FManifest; }

private:
    report::TInput FCache;
    std::filesystem::path FFolder;
    std::function<bool(std::span<const std::uint8_t>)> FDecodes;
    std::function<void(report::TFileReport&)> FResolvePaths;
    std::filesystem::path FManifest;
    std::string FWhy; // the cache, the folder or the manifest could not be used
    bool FStopped = false;
    std::size_t FSaved = 0, FSkipped = 0, FExisting = 0, FFailedChecks = 0, FUnreadable = 0;
};

// The case report: report.html (report-2.html and so on when one is there: nothing is
// replaced) and its folder of stored bytes.
std::filesystem::path FreeReportName(const std::filesystem::path& folder);

struct TReportRun {
    // The database as opened, not its temporary copy (inside a disk image read through
    // it), named as the window names it.
    report::TInput Database;
    std::filesystem::path Page; // where the page goes
    report::TToolInfo Tool;
    std::function<bool(std::span<const std::uint8_t>)> Decodes;
    std::function<void(report::TFileReport&)> ResolvePaths; // the search index's paths; may be empty
    // Named on the page's first lines.
    std::string CaseText;
    std::string Examiner;
    // The index the paths come from (file, kind, items, state); the flow counts what it
    // resolved and hashes SearchIndexFile when the use has no SHA-256 yet.
    std::optional<report::TSearchIndexUse> SearchIndex;
    std::filesystem::path SearchIndexFile;
    std::function<std::string(const std::filesystem::path&)> FileSha256;
};

struct TReportBuilt;

// Both halves of the report. Read may run beside the window (it reports into job and
// stops at "Abbruch"); Write runs where step is called, once per record.
class TReportFlow {
public:
    explicit TReportFlow(TReportRun run);
    ~TReportFlow();
    TReportFlow(const TReportFlow&) = delete;
    TReportFlow& operator=(const TReportFlow&) = delete;

    static constexpr const char* ReadPhase = "Bericht: Datenbank wird gelesen ...";
    static constexpr const char* WritePhase = "Bericht: Bilder werden gespeichert ...";
    static constexpr const char* ProgressFormat = "Bericht: Datensatz %1";

    void Read(TJob& job);
    // step(done, total): false stops the writing.
    void Write(TJob& job, const std::function<bool(std::size_t done, std::size_t total)>& step);
    // After both: none when cancelled, else the error or the offer to open the page.
    std::optional<TUiMessage> Outcome(const TJob& job) const;
    // After both, for the status line: what was saved where, or that nothing was.
    std::string Summary(const TJob& job) const;
    const std::filesystem::path& Page() const { return FRun.Page; }

private:
    TReportRun FRun;
    std::unique_ptr<TReportBuilt> FBuilt;
};

} // namespace orv
