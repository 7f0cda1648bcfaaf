/*
 * Turns an argument list into one command's work and an exit code. Run puts a job in place, then
 * the dispatcher compares the first argument with the known command names and hands the whole
 * list, name included, to the matching handler. Listing a database is done here; the other
 * commands are only called. Results and messages go to the two streams passed in. Standard
 * exceptions that leave a handler become one line on the error stream and the failure code, and
 * the state of the job is looked at last, so a cancel can still change the code.
 */
#include "OrvantaCli.h"

#include "CacheReport.h"
#include "CarveCommand.h"
#include "CliCommon.h"
#include "CliDecoder.h"
#include "CommandLine.h"
#include "ExtractCommand.h"
#include "FileIO.h"
#include "ReportCommands.h"
#include "SearchIndexCommand.h"
#include "SystemErrorText.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"
#include "VLThumbsDB.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace orv::cli {

namespace {

namespace fs = std::filesystem;

// One literal glued from adjacent pieces, so each line carries its own line break, and a doubled
// backslash in the source prints as one. Nothing ties this text to the parsers: an option or
// format added to a command has to be added here by hand.
const char* const kUsage = "Aufruf:\n"
                           "  orvanta-cli index DATEI [--format text|csv|json] [--safe-csv]\n"
                           "      Listet alle Einträge einer Miniaturansichten-Datenbank (thumbcache_*.db):\n"
                           "      index, name, offset, size, kind (png, jpg oder bmp). Im Textformat stehen\n"
                           "      Steuerzeichen in Namen als \\xNN, Richtungszeichen (U+202A-U+202E,\n"
                           "      U+2066-U+2069) als \\u202e (ein \\ als \\\\); CSV und JSON geben die Werte\n"
                           "      unverändert wieder, außer auf einem Terminal (siehe unten).\n"
                           "  orvanta-cli extract PFAD... ORDNER [--all] [--names random|entry] [--manifest DATEI]\n"
                           "                      [--search-index DATEI] [--safe-csv]\n"
                           "      Speichert jedes Bild, das sich dekodieren lässt, unverändert unter einem\n"
                           "      zufälligen Namen aus 12 Buchstaben und Ziffern in ORDNER. Mit --all auch\n"
                           "      beschädigte Bilder: jeden Eintrag mit Daten. Bestehende Dateien werden nie\n"
                           "      ersetzt. Ein ORDNER als PFAD steht für seine Datenbanken, wie bei report.\n"
                           "      --names entry benennt jede Datei nach ihrem Datensatz:\n"
                           "      <Datenbank>_<record>_<hash>.<kind>, auch gefundene Reste hinter der Kette;\n"
                           "      mit --all auch Daten unbekannter Art (.bin). Gleiche Namen aus einem\n"
                           "      späteren PFAD erhalten dessen Position als Präfix (2-...).\n"
                           "      --manifest DATEI schreibt je gespeicherter Datei eine CSV-Zeile mit Herkunft,\n"
                           "      SHA-256 und ob die zurückgelesene Datei denselben Hash hat (verified),\n"
                           "      und den Pfad aus dem Windows-Suchindex (path), siehe --search-index.\n"
                           "  orvanta-cli info PFAD...\n"
                           "      Je Datenbank: Version, Typ, Kopfwerte, Datensätze nach Herkunft und Zustand,\n"
                           "      Prüfsummenfehler, Größe und SHA-256 der Datei.\n"
                           "  orvanta-cli report PFAD... [--format csv|json] [--out DATEI [--force]] [--decode]\n"
                           "                   [--safe-csv] [--search-index DATEI]\n"
                           "      Eine Zeile je Datensatz mit allen Feldern, beiden Prüfsummen, SHA-256 der\n"
                           "      Daten und dem Zustand laut thumbcache_idx.db. Ein ORDNER steht für seine\n"
                           "      thumbcache_*.db und iconcache_*.db (ohne *_idx.db). --out DATEI wird neu\n"
                           "      angelegt und erst vollständig sichtbar; eine bestehende Datei ersetzt nur\n"
                           "      --force (einen Link dort ersetzt es selbst, sein Ziel bleibt unberührt).\n"
                           "  --search-index DATEI (report, extract --manifest): füllt path aus dem\n"
                           "      Windows-Suchindex (Windows.db oder Windows.edb) für jeden Datensatz, dessen\n"
                           "      Kennung dort steht; JSON nennt auch URL, Name und die passende Bytefolge.\n"
                           "      Ohne die Option wird ein Windows.db oder Windows.edb in einem ORDNER als PFAD\n"
                           "      benutzt; die Ausgabe nennt ihn. Ist der genannte Index nicht lesbar, entsteht\n"
                           "      kein Bericht.\n"
                           "  --safe-csv (jede CSV-Ausgabe, bei extract das Manifest): Felder, die mit =, +, -,\n"
                           "      @, Tabulator oder CR beginnen, erhalten ein ' davor, damit eine\n"
                           "      Tabellenkalkulation sie nicht als Formel ausführt. Das verändert die Werte;\n"
                           "      ohne die Option bleiben sie exakt.\n"
                           "  orvanta-cli report PFAD... --format html --out ORDNER/report.html\n"
                           "                    [--case TEXT] [--examiner TEXT] [--decode] [--search-index DATEI]\n"
                           "      Der Fallbericht als eine HTML-Seite, die jeder Browser ohne Netz öffnet;\n"
                           "      daneben report_files/ mit den gespeicherten Bytes jedes Datensatzes.\n"
                           "      Bestehende Dateien werden nie ersetzt.\n"
                           "  orvanta-cli search-index DATEI [--format csv|json] [--safe-csv]\n"
                           "      Die Miniaturansichten-Kennungen eines Windows-Suchindex (Windows.db oder\n"
                           "      Windows.edb) mit Pfad, URL und Name des Elements, nach work_id sortiert:\n"
                           "      cache_id,work_id,path,url,name. cache_id ist die Kennung als 16 Hex-Ziffern,\n"
                           "      gelesen wie der Hash im Cache. Gelesen wird eine private Kopie (bei Windows.db\n"
                           "      mit -wal und -shm), die danach überschrieben und gelöscht wird.\n"
                           "  Disk-Images als PFAD (report, info, extract): E01 (auch .E02 ...), RAW (.dd, .raw,\n"
                           "      .img, geteilt .001, .002 ...), VHD, VHDX, VMDK. Gelesen wird jede Partition (MBR,\n"
                           "      GPT) mit NTFS oder FAT, ohne Einhängen und ohne Schreiben: die Caches jedes\n"
                           "      Profils (Users/NAME/AppData/Local/Microsoft/Windows/Explorer), auch gelöschte\n"
                           "      (origin deleted-file), und der Suchindex des Datenträgers für path. Jeder Cache hat\n"
                           "      eine Adresse IMAGE#pN:/Pfad (N: Partition, 0 ohne Partitionstabelle); als PFAD\n"
                           "      liest sie genau diese Datei. Spalten image, volume (pN@Byte), user.\n"
                           "  orvanta-cli carve IMAGE|DATEI [--all-space] [--format csv|json] [--safe-csv]\n"
                           "                   [--out ORDNER]\n"
                           "      Sucht Datensätze mit gültiger Kopfprüfsumme in den freien Clustern jedes\n"
                           "      Datenträgers (--all-space: im ganzen Image; eine andere DATEI ganz), als Zeilen\n"
                           "      wie bei report mit origin carved und dem Byte-Offset im Image. Ein Datensatz,\n"
                           "      der über zusammenhängende freie Cluster hinausreicht, gilt als abgeschnitten.\n"
                           "      --out ORDNER speichert die Daten als <Image>_<Offset>_<hash>.<kind> mit\n"
                           "      carve-manifest.csv; nie im Ordner des Images.\n"
                           "  Auf einem Terminal zeigen CSV und JSON Steuer- und Richtungszeichen in Werten\n"
                           "  als \\xNN und \\u202e (JSON bleibt gültiges JSON); in Dateien und Pipes stehen\n"
                           "  sie exakt.\n"
                           "  orvanta-cli --help\n";

// Starts with an empty line because it is appended straight after the help parts before it. The
// sentence about saved images is chosen when compiling, as Windows and the other systems describe
// access rights differently. The exit codes are plain text, so changing a constant does not change
// what the help promises.
const char* const kFooter = "\n"
                            "Die Datenbankdatei wird nur gelesen, nie verändert.\n"
#ifdef _WIN32
                            "Gespeicherte Bilder erhalten die Zugriffsrechte ihres Zielordners.\n"
#else
                            "Gespeicherte Bilder gehören allein dem Benutzer (Modus 0600); einen Zielordner, in dem\n"
                            "andere Benutzer Dateien löschen oder austauschen könnten, nennt extract mit einer "
                            "Warnung.\n"
#endif
                            "Exit-Codes: 0 Erfolg, 1 Fehler, 2 falscher Aufruf.\n"
                            "Strg+C bricht nach der Datei ab, die gerade geschrieben wird; fertige Dateien bleiben\n"
                            "(und stehen im Manifest), halbe entstehen nicht. Exit-Code dann 130.\n";

// Lists one database's entries in the order of ThumbnailImages. Rows are written as they are made,
// so a cancelled list leaves the earlier rows on the output. The parser may end the command with
// its own code; a database that does not open gives ExitFailure.
int cmdIndex(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string format = "text";
    bool safeCsv = false;
    std::vector<std::string> positional;
    TCommandLine cl("index");
    // The default format is the variable's starting value, not the first word of this list. The
    // two numbers in Paths are the minimum and the maximum, here exactly one file.
    cl.Format(format, {"text", "csv", "json"})
        .SafeCsv(safeCsv)
        .Paths(positional, 1, 1, "index erwartet genau eine DATEI");
    // A result that holds a value means the command is over, and that value is the exit code. An
    // empty one means the variables above are filled in.
    if (const auto rc = cl.Parse(args, out, err))
        return *rc;

    // Only the first two bytes decide the kind; they are read in the walk's own pass.
    std::vector<TThumbKind> kinds;
    // The loop below reads kinds and the thumbnails with the same i, so both must have the same
    // length and order.
    const auto db = OpenDatabase(PathArg(positional[0]), err, &kinds);
    if (!db)
        return ExitFailure;

    const std::int32_t n = db->NumThumbs();
    // The text format is for a terminal always; CSV and JSON only when one shows them.
    TTerminalOut terminal(out, format == "json" ? TTerminalLayout::Json : TTerminalLayout::Csv);
    // Text goes to out directly because its one free-form field, the name, is escaped row by row
    // below. CSV and JSON names are written exact here, and the wrapper's stream deals with a
    // terminal.
    std::ostream& o = format == "text" ? out : terminal.Stream();
    // CSV lines end in CR LF, here and in the rows, while text uses a bare LF. The JSON array
    // opens without a line break, since each element brings its own in front.
    if (format == "csv")
        o << "index,name,offset,size,kind\r\n";
    else if (format == "json")
        o << "[";
    else
        o << "index\tname\toffset\tsize\tkind\n";
    for (std::int32_t i = 0; i < n; ++i) {
        // Checked between rows, so a cancel never cuts one in the middle. A cancelled JSON list
        // lacks its closing bracket and does not parse; the exit code tells a script why.
        if (CommandJob().Cancelled()) {
            err << "Abgebrochen: Liste unvollständig.\n";
            return ExitCancelled;
        }
        // The index is signed like the count it runs to. It starts at 0 and only grows, so the
        // cast never changes its value.
        const auto& e = db->ThumbnailImages[static_cast<std::size_t>(i)];
        const std::string name = Utf16ToUtf8(e.ThumbName);
        const std::string kind = ThumbKindName(kinds[static_cast<std::size_t>(i)]);
        // The name is the one field that can hold commas, quotes or line breaks, so it alone goes
        // through CsvField. The others are numbers and a kind word.
        if (format == "csv") {
            o << i << ',' << report::CsvField(name, safeCsv) << ',' << e.fileOffset << ',' << e.Datasize << ',' << kind
              << "\r\n";
        } else if (format == "json") {
            // The separator stands in front of the element: i = 0 writes a line break and a space,
            // i = 1 a comma first and then the same. No comma can trail after the last element
            // this way. JsonString brings the quotes around the name itself, while the kind gets
            // its quotes here.
            o << (i ? ",\n " : "\n ") << "{\"index\":" << i << ",\"name\":" << report::JsonString(name)
              << ",\"offset\":" << e.fileOffset << ",\"size\":" << e.Datasize << ",\"kind\":\"" << kind << "\"}";
        } else {
            // Names come from the evidence: shown, never executed by the terminal.
            o << i << '\t' << TerminalText(name) << '\t' << e.fileOffset << '\t' << e.Datasize << '\t' << kind << '\n';
        }
    }
    // With entries the bracket gets a line of its own. With n = 0 the output is [] and a line
    // break, a valid empty array.
    if (format == "json")
        o << (n ? "\n]\n" : "]\n");
    return ExitOk;
}

// No command or an unknown one: the whole help follows.
int commandError(std::ostream& err, const std::string& what) {
    // The text in what is printed as it comes, so a caller that quotes the command line has to
    // pass it through TerminalText first.
    err << "orvanta-cli: " << what << "\n\n" << UsageText();
    return ExitUsage;
}

// Matches the first argument exactly and with case. Handlers receive args whole and so find their
// own name at index 0.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Has to come first, as args[0] on an empty vector is undefined.
    if (args.empty())
        return commandError(err, "kein Befehl angegeben");
    const std::string& cmd = args[0];
    // Help that was asked for goes to out and counts as success; after a wrong call the same text
    // goes to err with ExitUsage.
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << UsageText();
        return ExitOk;
    }
    // Every branch inside returns, so the line after the handlers is reached only when no name
    // matched.
    try {
        if (cmd == "index")
            return cmdIndex(args, out, err);
        if (cmd == "extract")
            return CmdExtract(args, out, err);
        if (cmd == "info")
            return CmdInfo(args, out, err);
        if (cmd == "carve")
            return CmdCarve(args, out, err);
        if (cmd == "search-index")
            return CmdSearchIndex(args, out, err);
        // The lambda builds a decoder anew on each call, so no decoder state passes from one
        // record to the next. CmdReport uses it only with --decode.
        if (cmd == "report")
            return CmdReport(args, out, err,
                             [](std::span<const std::uint8_t> data) { return ThumbDecoder().Decodes(data); });
    } catch (const std::system_error& e) {
        // This handler must stand before the one for std::exception, a base class of system_error,
        // which would otherwise take these errors too and print what() instead of the German text.
        err << "orvanta-cli: " << Utf16ToUtf8(GermanErrorMessage(e)) << "\n";
        return ExitFailure;
    } catch (const std::exception& e) {
        err << "orvanta-cli: " << e.what() << "\n";
        return ExitFailure;
    }
    // The unknown name is echoed to the terminal, so its control characters must be made visible
    // first.
    return commandError(err, "unbekannter Befehl: " + TerminalText(cmd));
}

} // namespace

// Builds a new string on each call: commands, then the note on search indexes, then the footer
// with the exit codes.
std::string UsageText() { return std::string(kUsage) + SearchIndexHelpNote() + kFooter; }

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, TJob* job) {
    TJob own;
    // A caller without a job gets a local one for the length of this call, so everything below can
    // rely on having one.
    TJob& running = job ? *job : own;
    // Must be in place before runCommand, because the commands take no job parameter and ask
    // CommandJob() for it. Declared after own, it is destroyed first and never outlives the local
    // job.
    const TCommandJobScope scope(running);
    // A cancelled job turns both ExitOk and ExitFailure into ExitCancelled, even when the command
    // had finished its output by then.
    const int rc = runCommand(args, out, err);
    // A wrong call stays one; anything else that was cancelled says so in its code.
    return running.Cancelled() && rc != ExitUsage ? ExitCancelled : rc;
}

} // namespace orv::cli
