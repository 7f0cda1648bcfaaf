#include "ExtractCommand.h"

#include "CacheReport.h"
#include "CliCommon.h"
#include "CliDecoder.h"
#include "CommandLine.h"
#include "EntryExport.h"
#include "EvidenceFile.h"
#include "ExportPool.h"
#include "FileIO.h"
#include "ImageInputs.h"
#include "OrderedWork.h"
#include "OrvantaCli.h"
#include "OutputStack.h"
#include "SearchPaths.h"
#include "Sha256.h"
#include "SystemErrorText.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"
#include "VLThumbsDB.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>

namespace orv::cli {

namespace {

namespace fs = std::filesystem;
using report::TFileReport;
using report::TReportRow;

std::string hex(const TSha256Digest& d) { return DigestHex(d); }

enum class TNames { Random, Entry };

struct TOptions {
    bool all = false;
    TNames names = TNames::Random;
    std::string manifest;    // empty: none
    std::string searchIndex; // empty: the one an input folder holds, if any
    bool safeCsv = false;    // the manifest's fields, as report --safe-csv
    fs::path folder;
};

// ---- The default: random names over the window's entries ---------------------------

enum class TRandomResult { Done, NotOpened, Stop, Cancelled };

// One cache through the shared export path.
TRandomResult extractRandom(const report::TInput& cacheFile, const TOptions& o, int& saved, int& skipped,
                            std::ostream& out, std::ostream& err, TProgressLine& line) {
    if (CommandJob().Cancelled())
        return TRandomResult::Cancelled;
    const auto db = OpenDatabase(cacheFile, err);
    if (!db)
        return TRandomResult::NotOpened;
    TExportPolicy policy;
    if (o.all)
        policy.Which = TExportSelection::EveryWithData;
    ::orv::TJob& job = CommandJob();
    const std::int32_t n = db->NumThumbs();
    job.StartPhase("Bild", static_cast<std::uint64_t>(std::max(n, 0)));
    // Workers read and check the entries; this thread writes them in entry order.
    TExportPool pool(*db, n, policy, ThumbDecoder());
    for (std::int32_t i = 0; i < n; ++i) {
        // Between files: each one is complete before it gets its name.
        if (job.Cancelled()) {
            line.Clear();
            return TRandomResult::Cancelled;
        }
        const TExportCandidate c = pool.Next();
        if (c.Failure) {
            try {
                std::rethrow_exception(c.Failure);
            } catch (const std::system_error& e) {
                line.Clear();
                err << "orvanta-cli: Lesefehler bei Bild " << i << ": " << Utf16ToUtf8(GermanErrorMessage(e)) << "\n";
                return TRandomResult::Stop;
            }
        }
        try {
            if (WriteExport(c, o.folder, policy))
                ++saved;
            else
                ++skipped;
        } catch (const std::system_error& e) {
            line.Clear();
            err << "orvanta-cli: Bild " << i
                << " konnte nicht gespeichert werden: " << Utf16ToUtf8(GermanErrorReason(e.code())) << " ("
                << PathText(o.folder) << ")\n";
            out << saved << " Bilder gespeichert, " << skipped << " übersprungen (abgebrochen)\n";
            return TRandomResult::Stop;
        }
        job.SetDone(static_cast<std::uint64_t>(i) + 1);
        line.Update();
    }
    line.Clear();
    return TRandomResult::Done;
}

// ---- Provenance: every record with data, hashed, saved, read back ------------------

using TOutcome = report::TSaveOutcome;
using TJob = report::TSavedEntry;

// Random names with a manifest: the entries are known once the cache is walked, so their
// bytes are read again and saved on every core. Each worker reads a record's bytes,
// decides, hashes, writes and reads back; results land in the job, so the manifest keeps
// file order.
class TProvenanceRun {
public:
    TProvenanceRun(const TReadOnlyFile& cache, const out::TOutputFolder& folder, const TOptions& o,
                   const TThumbDecoder* decoder)
        : FCache(cache), FFolder(folder), FOptions(o), FDecoder(decoder) {}

    // Called on the caller's thread now and then with the records handled so far.
    std::function<void(std::size_t done)> Progress;

    // false when a write failed for another reason than an existing name: the run stops.
    bool Run(std::vector<TJob>& jobs) {
        TOrderedWork<TJob*, TWorker> work(
            [this](TWorker& w, std::span<TJob** const> run) { doRun(w, run); },
            TOrderedWorkLimits{.run = kChunk, .ahead = SIZE_MAX, .aheadWeight = SIZE_MAX});
        for (TJob& job : jobs)
            work.Add(&job);
        work.Finish([this](std::size_t done) {
            if (Progress)
                Progress(done);
        });
        return !FStop.load();
    }

private:
    static constexpr std::size_t kChunk = 32;
    static constexpr std::uint64_t kSpanLimit = 16u << 20;

    // One per thread: a fresh SHA-256 context per file costs more than small files.
    struct TWorker {
        std::vector<std::uint8_t> block, back;
        TSha256 sha;
    };

    // A run of records in file order: one read for its span spares a system call per
    // record, where the span is not much more than their data.
    void doRun(TWorker& w, std::span<TJob** const> run) {
        const TReportRow& a = *(*run.front())->row;
        const TReportRow& z = *(*run.back())->row;
        const std::uint64_t begin = a.dataOffset, end = z.dataOffset + z.header->dataSize;
        bool spanRead = false;
        if (end > begin && end - begin <= kSpanLimit) {
            w.block.resize(static_cast<std::size_t>(end - begin)); // at most kSpanLimit
            spanRead =
                FCache.ReadAt(begin, w.block.data(), w.block.size()) == static_cast<std::int64_t>(w.block.size());
        }
        for (TJob** item : run) {
            TJob* job = *item;
            // Ctrl+C: the file in hand is finished, no other is begun.
            if (FStop.load(std::memory_order_relaxed) || FJob.Cancelled())
                return;
            const TReportRow& row = *job->row;
            const std::size_t size = row.header->dataSize;
            if (spanRead && row.dataOffset >= begin && row.dataOffset + size <= end) {
                one(*job, {w.block.data() + (row.dataOffset - begin), size}, w.back, w.sha);
            } else {
                std::vector<std::uint8_t> data(size);
                if (FCache.ReadAt(row.dataOffset, data.data(), size) != static_cast<std::int64_t>(size)) {
                    job->outcome = TOutcome::ReadFailed;
                    job->why = "Lesefehler";
                    continue;
                }
                one(*job, data, w.back, w.sha);
            }
        }
    }

    void one(TJob& job, std::span<const std::uint8_t> data, std::vector<std::uint8_t>& back, TSha256& sha) {
        if (!FOptions.all && !FDecoder->Decodes(data)) {
            job.outcome = TOutcome::NotTaken;
            return;
        }
        sha.Update(data);
        job.sha256 = hex(sha.Final());
        if (!report::SaveAndCheck(FFolder, data, nullptr, back, job))
            FStop = true;
    }

    const TReadOnlyFile& FCache;
    const out::TOutputFolder& FFolder;
    const TOptions& FOptions;
    const TThumbDecoder* FDecoder;
    const ::orv::TJob& FJob = CommandJob();
    std::atomic<bool> FStop{false};
};

bool hasData(const TReportRow& row, TNames names) { return report::HasStoredData(row, names == TNames::Entry); }

// Entry names: each record's bytes are saved in the pass that reads the cache, on every
// core, as soon as its hash is known; the jobs come out in file order afterwards.
std::optional<TFileReport> entryPass(const report::TInput& in, std::size_t position, const out::TOutputFolder& folder,
                                     const TThumbDecoder* decoder, out::TEntryPrefixes& usedStems, TProgressLine& line,
                                     std::vector<TJob>& jobs, bool& stopped, std::string& why) {
    ::orv::TJob& progress = CommandJob();
    progress.StartPhase(TerminalText(in.given) + ": Datensatz");
    report::TNamedSave how;
    how.prefix = usedStems.Take(in.path, position);
    if (decoder)
        how.decodes = [decoder](fmt::ByteSpan data) { return decoder->Decodes(data); };
    how.job = &progress;
    how.onRecord = [&] {
        progress.AddDone();
        line.Update();
    };
    std::optional<TFileReport> r = report::SaveNamedEntries(in, folder, how, jobs, stopped, why);
    line.Clear();
    // A cache without data keeps no name from later ones.
    if (jobs.empty())
        usedStems.Release(in.path, how.prefix);
    return r;
}

int extractWithProvenance(const std::vector<std::string>& paths, const TOptions& o, std::ostream& out,
                          std::ostream& err) {
    int rc = ExitOk;
    std::optional<out::TOutputFolder> folder;
    try {
        folder.emplace(o.folder);
    } catch (const std::system_error& e) {
        err << "orvanta-cli: Zielordner kann nicht geöffnet werden: " << Utf16ToUtf8(GermanErrorReason(e.code()))
            << " (" << PathText(o.folder) << ")\n";
        return ExitFailure;
    }
    const TThumbDecoder* decoder = o.all ? nullptr : &ThumbDecoder();
    ::orv::TJob& job = CommandJob();
    TProgressLine line(err, job);
    std::string manifest = std::string(out::kManifestColumns) + "\r\n";
    out::TEntryPrefixes usedStems;
    std::size_t saved = 0, skipped = 0, existing = 0, failedChecks = 0;
    bool stopped = false;
    // Every cache to read, with the position of the argument it came from.
    std::vector<std::pair<std::size_t, report::TInput>> inputs;
    TImages images(err);
    for (std::size_t p = 0; p < paths.size(); ++p) {
        std::vector<std::string> errors;
        for (auto& in : images.Expand(paths[p], errors))
            inputs.emplace_back(p + 1, std::move(in));
        for (const auto& e : errors) {
            err << "orvanta-cli: " << TerminalText(e) << "\n";
            rc = ExitFailure;
        }
    }
    // Paths go into the manifest only; without one there is nothing to fill. The index is
    // read first: nothing is saved before it is known to be usable.
    TSearchPaths search;
    if (!o.manifest.empty() && !search.Load(o.searchIndex, paths, err, rc, images.SearchIndexes()))
        return rc;
    for (std::size_t k = 0; k < inputs.size() && !stopped && !job.Cancelled(); ++k) {
        const std::size_t p = inputs[k].first - 1;
        const report::TInput& in = inputs[k].second;
        std::string why;
        std::optional<TFileReport> r;
        std::vector<TJob> jobs;
        if (o.names == TNames::Entry) {
            r = entryPass(in, p + 1, *folder, decoder, usedStems, line, jobs, stopped, why);
        } else {
            report::TReportOptions ro;
            ro.recordSha256 = false; // hashed below on every core, from the bytes written
            ro.keepEvidence = true;  // the bytes are copied from the same opening
            ro.job = &job;           // nothing of this cache is saved yet: stopping here loses nothing
            job.StartPhase(TerminalText(in.given) + ": Byte");
            const TProgressTicker ticker(line);
            r = report::BuildInputReport(in, ro, why);
        }
        if (const TReportUse use = CheckBuiltReport(r, in.given, why, job, err, rc); use != TReportUse::Use) {
            if (use == TReportUse::Stop)
                break;
            continue;
        }
        search.Apply(*r, p);
        if (o.names == TNames::Random) {
            const auto& ev = r->evidence;
            for (const TReportRow& row : r->rows)
                if (hasData(row, o.names)) {
                    jobs.emplace_back();
                    jobs.back().row = &row;
                }
            TProvenanceRun run(ev->File(), *folder, o, decoder);
            job.StartPhase(TerminalText(in.given) + ": Datensatz", jobs.size());
            run.Progress = [&](std::size_t done) {
                job.SetDone(done);
                line.Update();
            };
            stopped = !run.Run(jobs);
            line.Clear();
        }
        for (const TJob& j : jobs) {
            switch (j.outcome) {
            case TOutcome::Pending: break;
            case TOutcome::NotTaken: ++skipped; break;
            case TOutcome::Saved:
                ++saved;
                if (!j.verified) {
                    ++failedChecks;
                    err << "orvanta-cli: Prüfung fehlgeschlagen: " << j.savedName << " " << j.why << "\n";
                }
                break;
            case TOutcome::Exists:
                ++existing;
                err << "orvanta-cli: " << TerminalText(in.given) << ": Datensatz " << j.row->record
                    << ": Datei besteht bereits, nicht ersetzt: " << j.savedName << "\n";
                break;
            case TOutcome::ReadFailed:
                ++skipped;
                err << "orvanta-cli: " << TerminalText(in.given) << ": Datensatz " << j.row->record << ": " << j.why
                    << "\n";
                rc = ExitFailure;
                break;
            case TOutcome::WriteFailed:
                err << "orvanta-cli: " << TerminalText(in.given) << ": Datensatz " << j.row->record
                    << " konnte nicht gespeichert werden: " << j.why << " (" << PathText(o.folder) << ")\n";
                break;
            }
        }
        report::AppendManifestRows(manifest, *r, jobs, o.safeCsv);
    }
    if (existing > 0 || failedChecks > 0 || stopped)
        rc = ExitFailure;
    if (!o.manifest.empty()) {
        try {
            WriteNewFile(PathArg(o.manifest), manifest.data(), manifest.size());
        } catch (const std::system_error& e) {
            err << "orvanta-cli: Manifest konnte nicht geschrieben werden: " << Utf16ToUtf8(GermanErrorReason(e.code()))
                << ": " << o.manifest << "\n";
            rc = ExitFailure;
        }
    }
    search.PrintSummary(err);
    out << saved << " Bilder gespeichert, " << skipped << " übersprungen";
    if (existing > 0)
        out << ", " << existing << " bestehende Dateien nicht ersetzt";
    if (failedChecks > 0)
        out << ", " << failedChecks << " Prüfungen fehlgeschlagen";
    out << (stopped || job.Cancelled() ? " (abgebrochen)\n" : "\n");
    if (job.Cancelled())
        err << "Abgebrochen: " << saved << " Dateien gespeichert.\n";
    return rc;
}

} // namespace

void SetReadBackHookForTesting(std::function<void(const fs::path&)> hook) {
    report::SetReadBackHookForTesting(std::move(hook));
}

int CmdExtract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOptions o;
    std::vector<std::string> positional;
    std::string names;
    TCommandLine cl("extract");
    cl.Flag("--all", o.all)
        .Value("--names", names, "--names braucht einen Wert", false,
               [](const std::string& v) -> std::optional<std::string> {
                   if (v == "random" || v == "entry")
                       return std::nullopt;
                   return "unbekannte Benennung: " + TerminalText(v);
               })
        .Value("--manifest", o.manifest, "--manifest braucht eine DATEI")
        .SearchIndex(o.searchIndex)
        .SafeCsv(o.safeCsv)
        .Paths(positional, 2, 0, "extract erwartet PFAD... und ORDNER");
    if (const auto rc = cl.Parse(args, out, err))
        return *rc;
    o.names = names == "entry" ? TNames::Entry : TNames::Random;
    if (!o.searchIndex.empty() && o.manifest.empty())
        return UsageError(err, "--search-index gilt nur mit --manifest (die Pfade stehen im Manifest)");
    if (o.safeCsv && o.manifest.empty())
        return UsageError(err, "--safe-csv gilt nur mit --manifest (der CSV-Datei, die extract schreibt)");
    o.folder = PathArg(positional.back());
    positional.pop_back();
    std::error_code ec;
    if (!fs::is_directory(o.folder, ec)) {
        err << "orvanta-cli: Zielordner existiert nicht: " << PathText(o.folder) << "\n";
        return ExitFailure;
    }
    if (!o.manifest.empty() && fs::symlink_status(PathArg(o.manifest), ec).type() != fs::file_type::not_found) {
        err << "orvanta-cli: Manifest besteht bereits, wird nicht ersetzt: " << TerminalText(o.manifest) << "\n";
        return ExitFailure;
    }
    WarnIfFolderOpenToOthers(o.folder, err);

    if (o.names == TNames::Entry || !o.manifest.empty())
        return extractWithProvenance(positional, o, out, err);

    // The default keeps its behaviour: a file as given, a folder for its caches.
    std::vector<std::string> errors;
    TImages images(err);
    const auto inputs = images.ExpandAll(positional, errors);
    int rc = ExitOk;
    for (const auto& e : errors) {
        err << "orvanta-cli: " << TerminalText(e) << "\n";
        rc = ExitFailure;
    }
    int saved = 0, skipped = 0;
    bool opened = false;
    TProgressLine line(err, CommandJob());
    for (const auto& in : inputs) {
        const TRandomResult result = extractRandom(in, o, saved, skipped, out, err, line);
        if (result == TRandomResult::Stop)
            return ExitFailure;
        if (result == TRandomResult::Cancelled) {
            out << saved << " Bilder gespeichert, " << skipped << " übersprungen (abgebrochen)\n";
            err << "Abgebrochen: " << saved << " Dateien gespeichert.\n";
            return ExitCancelled;
        }
        if (result == TRandomResult::NotOpened)
            rc = ExitFailure;
        else
            opened = true;
    }
    if (opened)
        out << saved << " Bilder gespeichert, " << skipped << " übersprungen\n";
    return rc;
}

} // namespace orv::cli
