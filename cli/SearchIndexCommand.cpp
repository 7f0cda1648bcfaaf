#include "SearchIndexCommand.h"

#include "CacheReport.h"
#include "CliCommon.h"
#include "OrvantaCli.h"
#include "SearchIndex.h"
#include "TextUtils.h"

#include <cstdio>

namespace orv::cli {

namespace {

std::string hex16(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

int CmdSearchIndex(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string format = "csv";
    bool safeCsv = false;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--safe-csv") {
            safeCsv = true;
        } else if (a == "--format") {
            if (i + 1 >= args.size()) {
                err << "orvanta-cli: --format braucht einen Wert\n";
                return ExitUsage;
            }
            format = args[++i];
        } else if (a.rfind("--format=", 0) == 0) {
            format = a.substr(9);
        } else if (a.size() > 1 && a[0] == '-') {
            err << "orvanta-cli: unbekannte Option: " << TerminalText(a) << "\n";
            return ExitUsage;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1) {
        err << "orvanta-cli: search-index erwartet genau eine DATEI\n";
        return ExitUsage;
    }
    if (format != "csv" && format != "json") {
        err << "orvanta-cli: unbekanntes Format: " << TerminalText(format) << "\n";
        return ExitUsage;
    }
    if (safeCsv && format != "csv") {
        err << "orvanta-cli: --safe-csv gilt nur für --format csv\n";
        return ExitUsage;
    }

    const std::filesystem::path file = PathArg(positional[0]);
    std::string why;
    const auto reader = search::OpenSearchIndex(file, why);
    std::vector<search::TIndexItem> items;
    search::TReadStats stats;
    TJob& job = CommandJob();
    bool read = false;
    if (reader) {
        TProgressLine line(err, job);
        job.StartPhase("Suchindex: Zeile");
        reader->SetJob(&job);
        const TProgressTicker ticker(line);
        read = reader->Read(items, stats, why);
    }
    if (job.Cancelled()) {
        err << "Abgebrochen: nichts ausgegeben.\n";
        return ExitCancelled;
    }
    if (!read) {
        // Names and library messages may come from the evidence: shown, never executed by the terminal.
        err << "orvanta-cli: " << TerminalText(PathText(file) + ": " + why) << "\n";
        return ExitFailure;
    }
    // The map orders its items by work id, the order of the rows.
    const search::TThumbnailIdMap map(std::move(items));

    TTerminalOut terminal(out, format == "csv" ? TTerminalLayout::Csv : TTerminalLayout::Json);
    std::ostream& o = terminal.Stream();
    if (format == "csv")
        o << "cache_id,work_id,path,url,name\r\n";
    else
        o << "[";
    bool first = true;
    for (const search::TIndexItem& it : map.Items()) {
        if (format == "csv") {
            o << hex16(it.idLe) << ',' << it.workId << ',' << report::CsvField(it.path, safeCsv) << ','
              << report::CsvField(it.url, safeCsv) << ',' << report::CsvField(it.name, safeCsv) << "\r\n";
        } else {
            o << (first ? "\n " : ",\n ") << "{\"cache_id\":\"" << hex16(it.idLe) << "\",\"work_id\":" << it.workId
              << ",\"path\":" << report::JsonString(it.path) << ",\"url\":" << report::JsonString(it.url)
              << ",\"name\":" << report::JsonString(it.name) << "}";
        }
        first = false;
    }
    if (format == "json")
        o << (first ? "]\n" : "\n]\n");
    o.flush();

    // What was passed over goes to the error stream, so the listing stays clean.
    if (stats.badIds || stats.badWorkIds || stats.placeholderIds)
        err << "orvanta-cli: " << reader->Kind() << ": " << stats.badIds + stats.badWorkIds
            << " Einträge mit unlesbarer Kennung übersprungen, " << stats.placeholderIds
            << " ohne Kennung (********)\n";
    if (stats.cutTexts || stats.fixedTexts)
        err << "orvanta-cli: " << reader->Kind() << ": " << stats.cutTexts << " Texte gekürzt, " << stats.fixedTexts
            << " Texte mit ungültigen Zeichen (als U+FFFD)\n";
    return ExitOk;
}

const char* SearchIndexHelpNote() { return ""; }

} // namespace orv::cli
