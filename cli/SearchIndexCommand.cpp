#include "SearchIndexCommand.h"

#include "CacheReport.h"
#include "CliCommon.h"
#include "CommandLine.h"
#include "OrvantaCli.h"
#include "SearchIndex.h"
#include "TextUtils.h"

#include <cstdio>

namespace orv::cli {

namespace {

// Sixteen digits and the closing zero fill the 17 bytes exactly. Leading zeros are kept:
// 0x904aefe9f68e62c becomes 0904aefe9f68e62c.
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
    TCommandLine cl("search-index");
    cl.Format(format, {"csv", "json"})
        .SafeCsv(safeCsv)
        .Paths(positional, 1, 1, "search-index erwartet genau eine DATEI");
    if (const auto rc = cl.Parse(args, out, err))
        return *rc;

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
    if (const std::string condition = search::HealthText(reader->Health()); !condition.empty())
        err << "orvanta-cli: " << reader->Kind() << ": Zustand: " << condition << '\n';
    if (stats.badIds || stats.badWorkIds || stats.placeholderIds)
        err << "orvanta-cli: " << reader->Kind() << ": " << stats.badIds + stats.badWorkIds
            << " Einträge mit unlesbarer Kennung übersprungen, " << stats.placeholderIds
            << " ohne Kennung (********)\n";
    if (stats.cutTexts || stats.fixedTexts)
        err << "orvanta-cli: " << reader->Kind() << ": " << stats.cutTexts << " Texte gekürzt, " << stats.fixedTexts
            << " Texte mit ungültigen Zeichen (als U+FFFD)\n";
    if (stats.bigValues || stats.badValues)
        err << "orvanta-cli: " << reader->Kind() << ": " << stats.bigValues
            << " Werte übersprungen, weil sie größer sind als jeder echte Wert, " << stats.badValues
            << " Datums- oder Größenangaben unlesbar\n";
    return ExitOk;
}

const char* SearchIndexHelpNote() { return ""; }

} // namespace orv::cli
