/*
 * Reads thumbnail caches and prints what they hold: a summary per cache for info, the single
 * records for report. Both expand their paths to inputs through an images object and build one
 * report per input; a failed input is remembered in the exit code and need not end the run. The
 * report command also fills in paths from a search index, loaded on a second thread while the
 * first input is read. That load must be finished before an output file is opened, and the file
 * gets its name only in a last commit.
 */
#include "ReportCommands.h"

#include "CacheReport.h"
#include "CliCommon.h"
#include "CommandLine.h"
#include "FileIO.h"
#include "ImageInputs.h"
#include "OrvantaCli.h"
#include "ReportHtmlCommand.h"
#include "SearchPaths.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <sstream>

namespace orv::cli {

namespace {

namespace fs = std::filesystem;
using report::TFileReport;

// Prints as much as the report supports and returns early twice: without a header only the file's
// own values and a note appear, with an unsupported version the header values as well. Record
// counts need a supported version.
void writeInfo(std::ostream& out, const TFileReport& r) {
    out << "file: " << TerminalText(r.file) << "\n";
    out << "size: " << r.fileSize << "\n";
    out << "sha256: " << r.fileSha256 << "\n";
    if (!r.header) {
        out << "version: -\nnote: " << UnsupportedText(r) << "\n";
        return;
    }
    const auto& h = *r.header;
    out << "version: " << h.version << " (" << fmt::VersionWindowsName(h.version) << ")"
        << (r.Supported() ? "" : ", nicht unterstützt") << "\n";
    const auto name = r.CacheTypeName();
    out << "cache_type: " << h.cacheType << " (" << (name ? "thumbcache_" + *name + ".db" : "unbekannt") << ")\n";
    // These header fields can be absent, and a dash keeps that apart from a stored 0.
    auto opt = [](const std::optional<std::uint32_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    out << "header: size " << h.headerSize << ", first_record " << opt(h.firstRecord) << ", available_record "
        << opt(h.availableRecord) << ", record_count " << opt(h.recordCount) << "\n";
    if (!r.Supported()) {
        out << "note: " << UnsupportedText(r) << "\n";
        return;
    }
    // Keyed by the names from OriginName and StateName, so the literals used in the output below
    // must match those exactly; a misspelt one would print 0.
    std::map<std::string, std::size_t> byOrigin, byState;
    std::size_t headerFailures = 0, dataFailures = 0;
    for (const auto& row : r.rows) {
        ++byOrigin[report::OriginName(row.origin)];
        ++byState[report::StateName(row.state)];
        // A row without a header has no checksum to compare and counts in neither total.
        if (row.header && !row.HeaderCrcOk())
            ++headerFailures;
        // A data checksum that was not computed is left out, not counted as a failure.
        if (row.header && row.dataCrcComputed && !row.DataCrcOk())
            ++dataFailures;
    }
    out << "chain_end: " << r.chainEnd << "\n";
    // Indexing a map with a name that never occurred adds it with the value 0, so missing kinds
    // print as 0. The total is the number of rows, not the sum of the counts listed.
    out << "records: " << r.rows.size() << " (chain " << byOrigin["chain"] << ", scan " << byOrigin["scan"]
        << "; current " << byState["current"] << ", stale " << byState["stale"] << ", unindexed "
        << byState["unindexed"] << ", free " << byState["free"] << ")\n";
    out << "header_crc_failures: " << headerFailures << "\n";
    out << "data_crc_failures: " << dataFailures << "\n";
    if (r.idx)
        out << "idx: " << TerminalText(r.idxFile) << " (version " << r.idx->version << ", " << r.idx->slotsUsed
            << " of " << r.idx->slotsTotal << " slots used)" << (r.idx->note.empty() ? "" : "; " + r.idx->note) << "\n";
    else
        out << "idx: -" << (r.idxNote.empty() ? "" : " (" + r.idxNote + ")") << "\n";
    // Without an idx the note already stands in brackets on the idx line, so it gets its own line
    // only when there is one.
    if (!r.idxNote.empty() && r.idx)
        out << "idx_note: " << r.idxNote << "\n";
    if (r.note)
        out << "note: " << FileNoteText(r.note) << "\n";
}

} // namespace

// Prints a summary for each input that can be read and returns ExitFailure if some path or input
// failed, so a script sees a partial result.
int CmdInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> paths;
    TCommandLine cl("info");
    // The minimum is one path; the maximum of 0 stands for no limit.
    cl.Paths(paths, 1, 0, "info erwartet mindestens einen PFAD");
    if (const auto rc = cl.Parse(args, out, err))
        return *rc;
    std::vector<std::string> errors;
    TImages images(err);
    const auto inputs = images.ExpandAll(paths, errors);
    int rc = ExitOk;
    for (const auto& e : errors) {
        err << "orvanta-cli: " << TerminalText(e) << "\n";
        rc = ExitFailure;
    }
    report::TReportOptions options;
    options.fileSha256 = true;
    options.job = &CommandJob();
    bool first = true;
    for (const auto& in : inputs) {
        std::string why;
        const auto r = report::BuildInputReport(in, options, why);
        // Cancelling also yields no report, so it is tested before the ordinary failure; otherwise
        // it would be printed as an error of this file and the loop would go on.
        if (!r && options.job->Cancelled()) {
            err << "Abgebrochen.\n";
            return ExitCancelled;
        }
        if (!r) {
            err << "orvanta-cli: " << TerminalText(in.given) << ": " << why << "\n";
            rc = ExitFailure;
            continue;
        }
        // The empty line goes before each summary but the first printed, so a failed input leaves
        // no gap.
        out << (first ? "" : "\n");
        first = false;
        writeInfo(out, *r);
    }
    return rc;
}

// Checks the options, expands the paths, loads the index, then writes input by input. Failures of
// single paths or inputs set rc while the report may still be written, so a finished file can go
// with ExitFailure.
int CmdReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::function<bool(std::span<const std::uint8_t>)>& decodes) {
    std::string format = "csv";
    std::string outFile;
    std::string caseText, examiner;
    std::string searchIndex;
    bool caseGiven = false, examinerGiven = false;
    bool decode = false;
    bool safeCsv = false;
    bool force = false;
    std::vector<std::string> paths;
    TCommandLine cl("report");
    cl.Format(format, {"csv", "json", "html"})
        .Out(outFile)
        .Force(force)
        .SafeCsv(safeCsv)
        .SearchIndex(searchIndex)
        .Flag("--decode", decode)
        .Value("--case", caseText, "--case braucht einen TEXT", true)
        .Value("--examiner", examiner, "--examiner braucht einen TEXT", true)
        .Given("--case", caseGiven)
        .Given("--examiner", examinerGiven)
        .Paths(paths, 1, 0, "report erwartet mindestens einen PFAD");
    if (const auto rc = cl.Parse(args, out, err))
        return *rc;
    if (force && (outFile.empty() || format == "html"))
        return UsageError(err, "--force gilt nur mit --out DATEI und --format csv oder json");
    // HTML has its own path from here on, so everything below deals with CSV and JSON only.
    if (format == "html") {
        if (outFile.empty())
            return UsageError(err, "--format html braucht --out DATEI.html");
        // The decoder function is passed on only with --decode; nullptr means no decoding check.
        return ReportHtml({paths, outFile, caseText, examiner, UtcNow(), decode ? decodes : nullptr, searchIndex}, out,
                          err);
    }
    if (caseGiven || examinerGiven)
        return UsageError(err, "--case und --examiner gibt es nur mit --format html");

    // Expanded one argument at a time: the search index found in a folder serves its caches.
    std::vector<report::TInput> inputs;
    // Runs parallel to inputs: if the first argument gives two caches and the second one, it holds
    // 0, 0, 1. Apply needs that position later.
    std::vector<std::size_t> argumentOf;
    int rc = ExitOk;
    TImages images(err);
    for (std::size_t a = 0; a < paths.size(); ++a) {
        std::vector<std::string> errors;
        for (auto& in : images.Expand(paths[a], errors)) {
            inputs.push_back(std::move(in));
            argumentOf.push_back(a);
        }
        for (const auto& e : errors) {
            err << "orvanta-cli: " << TerminalText(e) << "\n";
            rc = ExitFailure;
        }
    }
    TJob& job = CommandJob();
    TProgressLine line(err, job);
    report::TReportOptions options;
    options.fileSha256 = format == "json";
    if (decode)
        options.decodes = decodes;
    options.job = &job;
    // The search index is read on another thread while the first cache is walked on this
    // one, whose heap is tuned for the walk.
    TSearchPaths search;
    int loadRc = ExitOk;
    // The loader gets its own error stream and exit code, because err and rc are in use on this
    // thread, err by the progress line. Both are merged after the join.
    std::ostringstream loadErr;
    // The lambda holds references to locals, so no image may be expanded until the join. If
    // reading the first input throws, the future is destroyed before search, loadErr and loadRc,
    // and its destructor waits for the thread.
    auto loading = std::async(std::launch::async,
                              [&] { return search.Load(searchIndex, paths, loadErr, loadRc, images.SearchIndexes()); });
    std::string firstWhy;
    std::optional<TFileReport> first;
    // The ticker ends with this block, before loadErr is printed.
    if (!inputs.empty()) {
        job.StartPhase(TerminalText(inputs[0].given) + ": Byte");
        const TProgressTicker ticker(line);
        first = report::BuildInputReport(inputs[0], options, firstWhy);
    }
    // Waits for the loader and rethrows here whatever it threw.
    const bool loaded = loading.get();
    err << loadErr.str();
    if (loadRc != ExitOk)
        rc = loadRc;
    // Before any output: a report must not appear without the paths that were asked for.
    if (!loaded)
        return rc;

    std::unique_ptr<TNewFileStream> file;
    TTerminalOut terminal(out, format == "json" ? TTerminalLayout::Json : TTerminalLayout::Csv);
    std::ostream* o = &terminal.Stream();
    if (!outFile.empty()) {
        const fs::path target(Utf8ToUtf16(outFile));
        std::error_code ec;
        std::vector<fs::path> read;
        for (const auto& in : inputs)
            read.push_back(in.path);
        // Every segment of the images read.
        for (auto& f : images.Files())
            read.push_back(std::move(f));
        // The index files too, found in a folder or named, with their WAL files.
        for (auto& f : search.Files())
            read.push_back(std::move(f));
        // Equivalence compares the files themselves, not the spelling, so a relative path or a
        // hard link to an input is caught as well. A target that does not exist yet cannot be an
        // input.
        for (const auto& p : read) {
            if (fs::exists(target, ec) && fs::equivalent(target, p, ec)) {
                err << "orvanta-cli: --out würde eine Eingabe überschreiben: " << outFile << "\n";
                return ExitFailure;
            }
        }
        // Through the output stack: a new file (0600, no link followed) that gets its name
        // only when complete, and replaces an existing one only when asked to.
        try {
            file = std::make_unique<TNewFileStream>(target, force);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::file_exists)
                err << "orvanta-cli: Ausgabedatei besteht bereits, wird nicht ersetzt (--force ersetzt sie): "
                    << TerminalText(outFile) << "\n";
            else
                err << "orvanta-cli: Ausgabedatei kann nicht geschrieben werden: "
                    << Utf16ToUtf8(GermanErrorReason(e.code())) << ": " << TerminalText(outFile) << "\n";
            return ExitFailure;
        }
        o = file.get();
    }

    // Used for JSON alone, which is written in one go after the loop.
    std::vector<TFileReport> reports;
    if (format == "csv")
        report::WriteCsvHeader(*o);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const report::TInput& in = inputs[k];
        std::string why;
        std::optional<TFileReport> r;
        // The first input was already read during the index load; its result and its reason are
        // moved in, not built again.
        if (k == 0) {
            r = std::move(first);
            why = std::move(firstWhy);
        } else {
            job.StartPhase(TerminalText(in.given) + ": Byte");
            const TProgressTicker ticker(line);
            r = report::BuildInputReport(in, options, why);
        }
        if (const TReportUse use = CheckBuiltReport(r, in.given, why, job, err, rc); use != TReportUse::Use) {
            if (use == TReportUse::Stop)
                break;
            continue;
        }
        // Must come before the row is written or stored, since it fills in the paths.
        search.Apply(*r, argumentOf[k]);
        if (format == "csv")
            report::WriteCsvRows(*o, *r, safeCsv); // file by file: a large folder never sits in memory whole
        else
            reports.push_back(std::move(*r));
    }
    if (job.Cancelled()) {
        // Never committed, the unfinished output goes and a file of that name stays as it was.
        file.reset();
        err << "Abgebrochen: kein Bericht gespeichert.\n";
        return ExitCancelled;
    }
    if (format == "json")
        report::WriteJson(*o, reports, {"orvanta-cli", ORVANTA_VERSION_TEXT, UtcNow()}, search.Uses());
    // Pushes out buffered text so that a write error shows in the stream state checked at the end.
    o->flush();
    if (file) {
        try {
            // Until this succeeds no file of that name appears. The summary is printed on failure
            // too, before the error.
            file->Commit();
        } catch (const std::system_error& e) {
            search.PrintSummary(err);
            err << "orvanta-cli: Ausgabedatei konnte nicht geschrieben werden: "
                << Utf16ToUtf8(GermanErrorReason(e.code())) << ": " << TerminalText(outFile) << "\n";
            return ExitFailure;
        }
    }
    search.PrintSummary(err);
    // Catches failed writes to out, such as a closed pipe, which have no commit to report them.
    if (!*o) {
        err << "orvanta-cli: Ausgabe konnte nicht geschrieben werden\n";
        return ExitFailure;
    }
    return rc;
}

} // namespace orv::cli
