// The case report as one HTML page that opens in any browser without our program, and
// beside it a folder with each record's stored bytes. The page loads nothing from
// elsewhere (a Content-Security-Policy says so) and shows every text that came from a
// cache as text: identifiers are attacker-controlled bytes.
#pragma once

#include "CacheReport.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orv::report {

struct THtmlInput {
    const TFileReport* file = nullptr;
    // Put before each saved name so that caches of the same name (two folders of one
    // user's caches) do not collide: "" or "<position>-".
    std::string namePrefix;
};

struct THtmlOptions {
    TToolInfo tool;
    std::string caseText;
    std::string examiner;
    // What went wrong with inputs that are not in the report (shown in the head).
    std::vector<std::string> problems;
    // The Windows Search indexes the rows' paths came from.
    std::vector<TSearchIndexUse> searchIndexes;
    // The folder beside the page that holds the saved bytes (WriteHtmlReport sets it).
    std::string filesFolder = "report_files";
};

// Name prefixes for inputs in the order given: "" for the first input of each cache
// file name (compared without case, as Windows does), "<position>-" for a later one,
// position being that input's 1-based position among the arguments.
std::vector<std::string> EntryNamePrefixes(const std::vector<std::filesystem::path>& files,
                                           const std::vector<std::size_t>& positions);

// The folder beside the page: DIR/report.html -> DIR/report_files.
std::filesystem::path HtmlFilesFolder(const std::filesystem::path& page);

// Whether a row's stored bytes are saved (and so have a name on the page).
bool HasStoredBytes(const TFileReport& file, const TReportRow& row);

// The page alone. Rows must have been built with their SHA-256.
void WriteHtml(std::ostream& out, const std::vector<THtmlInput>& inputs, const THtmlOptions& options);

struct THtmlResult {
    bool ok = false;
    bool cancelled = false;
    std::size_t filesSaved = 0;
    std::string error; // German
};

// Progress: records handled so far and in all; answering false cancels.
using THtmlProgress = std::function<bool(std::size_t done, std::size_t total)>;

// Writes the page and its folder. Refuses when either already exists (nothing is ever
// replaced); saves each record's stored bytes, checked against its row's SHA-256, then
// the page last, so the page never names a file that is missing. On failure or cancel
// everything written so far is removed again.
THtmlResult WriteHtmlReport(const std::filesystem::path& page, const std::vector<THtmlInput>& inputs,
                            const THtmlOptions& options, const THtmlProgress& progress = {});
// The same reporting into job: records handled of all, and its cancel request.
THtmlResult WriteHtmlReport(const std::filesystem::path& page, const std::vector<THtmlInput>& inputs,
                            const THtmlOptions& options, TJob& job);

} // namespace orv::report
