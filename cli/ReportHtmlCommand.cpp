/*
 * Builds the HTML case report from start to end. All paths are expanded first, so that the search
 * index load knows the volumes of opened images; then each input is read, given its paths and kept
 * in memory, and the page is written once at the end. Failed inputs do not stop the run: they are
 * listed on the page and turn the exit code to failure.
 */
#include "ReportHtmlCommand.h"

#include "CacheReport.h"
#include "CliCommon.h"
#include "HtmlReport.h"
#include "ImageInputs.h"
#include "OrvantaCli.h"
#include "SearchPaths.h"
#include "TextUtils.h"

#include <filesystem>

namespace orv::cli {

namespace fs = std::filesystem;

int ReportHtml(const THtmlReportArgs& args, std::ostream& out, std::ostream& err) {
    int rc = ExitOk;
    std::vector<std::string> problems;
    // Records a problem in three places: the error stream, the list shown on the page and the exit
    // code.
    auto fail = [&](const std::string& text) {
        err << "orvanta-cli: " << text << "\n";
        problems.push_back(text);
        rc = ExitFailure;
    };

    // Images are opened first: the search indexes on their volumes are read with the rest.
    TImages images(err);
    // One inner list per argument, empty ones included, so expanded[a] belongs to args.paths[a].
    std::vector<std::vector<report::TInput>> expanded;
    for (const auto& p : args.paths) {
        std::vector<std::string> errors;
        expanded.push_back(images.Expand(p, errors));
        for (const auto& e : errors)
            fail(e);
    }
    TSearchPaths search;
    if (!search.Load(args.searchIndex, args.paths, err, rc, images.SearchIndexes()))
        return rc;
    TJob& job = CommandJob();
    TProgressLine line(err, job);
    report::TReportOptions options;
    options.fileSha256 = true;
    options.decodes = args.decodes;
    options.keepEvidence = true; // report_files/ is copied from the same opening
    options.job = &job;
    // A page is whole or not there: Ctrl+C leaves nothing of it.
    auto cancelled = [&] {
        line.Clear();
        err << "Abgebrochen: kein Bericht gespeichert.\n";
        return ExitCancelled;
    };
    const fs::path page(Utf8ToUtf16(args.out));
    std::vector<report::TFileReport> reports;
    std::vector<std::size_t> positions;
    // Expanded one argument at a time: a later argument's position keeps its saved names apart.
    for (std::size_t a = 0; a < args.paths.size(); ++a) {
        for (const auto& in : expanded[a]) {
            std::string why;
            job.StartPhase(TerminalText(in.given) + ": Byte");
            std::optional<report::TFileReport> r;
            {
                // The inner block ends the ticker before a message is printed.
                const TProgressTicker ticker(line);
                r = report::BuildInputReport(in, options, why);
            }
            // A cancelled read gives no report either and must not be listed as a problem of the
            // file.
            if (!r && job.Cancelled())
                return cancelled();
            if (!r) {
                fail(TerminalText(in.given) + ": " + why);
                continue;
            }
            // An unsupported cache stays in the report without records. Its message goes to err
            // directly, not through fail, so the page's problem list omits it; a pre-release
            // version leaves the exit code alone.
            if (!r->Supported()) {
                const bool preRelease = IsPreRelease(*r);
                err << "orvanta-cli: " << TerminalText(in.given) << ": "
                    << (r->header ? "Version " + std::to_string(r->header->version) + " wird nicht unterstützt"
                                  : std::string("keine Miniaturansichten-Datenbank"))
                    << " (ohne Datensätze im Bericht)\n";
                if (!preRelease)
                    rc = ExitFailure;
            }
            search.Apply(*r, a);
            reports.push_back(std::move(*r));
            // Counted from 1, so caches of the second argument carry 2.
            positions.push_back(a + 1);
        }
    }

    std::vector<fs::path> files;
    for (const auto& r : reports)
        files.push_back(r.path);
    const auto prefixes = report::EntryNamePrefixes(files, positions);
    std::vector<report::THtmlInput> inputs;
    // Stores pointers into reports, which must not grow from here on or they would dangle.
    for (std::size_t i = 0; i < reports.size(); ++i)
        inputs.push_back({&reports[i], prefixes[i]});

    report::THtmlOptions html;
    html.tool = {"orvanta-cli", ORVANTA_VERSION_TEXT, args.timeUtc};
    html.caseText = args.caseText;
    html.examiner = args.examiner;
    html.problems = problems;
    html.searchIndexes = search.Uses();
    // DIR of DIR/report.html is made when missing; a new folder replaces nothing.
    std::error_code ec;
    if (page.has_parent_path() && !fs::exists(page.parent_path(), ec))
        fs::create_directories(page.parent_path(), ec);
    WarnIfFolderOpenToOthers(page.parent_path(), err);
    job.StartPhase("Datensatz");
    // Called with the progress so far; returning false asks the writer to stop, which comes back
    // as result.cancelled.
    const auto result = report::WriteHtmlReport(page, inputs, html, [&](std::size_t done, std::size_t total) {
        job.SetTotal(total);
        job.SetDone(done);
        line.Update();
        return !job.Cancelled();
    });
    line.Clear();
    // Tested before ok, so a cancel is not reported as a write error.
    if (result.cancelled)
        return cancelled();
    if (!result.ok) {
        err << "orvanta-cli: Bericht nicht geschrieben: " << result.error << "\n";
        return ExitFailure;
    }
    search.PrintSummary(err);
    out << "Bericht: " << args.out << " (" << result.filesSaved << " Dateien in "
        << Utf16ToUtf8(report::HtmlFilesFolder(page).filename().u16string()) << "/)\n";
    return rc;
}

} // namespace orv::cli
