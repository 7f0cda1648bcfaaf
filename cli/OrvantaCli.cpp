#include "OrvantaCli.h"

#include "CliDecoder.h"
#include "ExportPool.h"
#include "FileIO.h"
#include "ReportCommands.h"
#include "SystemErrorText.h"
#include "TextUtils.h"
#include "ThumbDecoders.h"
#include "ThumbGraphics.h"
#include "VLBaseUtils.h"
#include "VLThumbsDB.h"

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace orv::cli {

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "Aufruf:\n"
    "  orvanta-cli index DATEI [--format text|csv|json]\n"
    "      Listet alle Einträge einer Miniaturansichten-Datenbank (thumbcache_*.db):\n"
    "      index, name, offset, size, kind (png, jpg oder bmp).\n"
    "  orvanta-cli extract DATEI ORDNER [--all]\n"
    "      Speichert jedes Bild, das sich dekodieren lässt, unverändert unter einem\n"
    "      zufälligen Namen aus 12 Buchstaben und Ziffern in ORDNER. Mit --all auch\n"
    "      beschädigte Bilder: jeden Eintrag mit Daten. Bestehende Dateien werden nie\n"
    "      ersetzt.\n"
    "  orvanta-cli info PFAD...\n"
    "      Je Datenbank: Version, Typ, Kopfwerte, Datensätze nach Herkunft und Zustand,\n"
    "      Prüfsummenfehler, Größe und SHA-256 der Datei.\n"
    "  orvanta-cli report PFAD... [--format csv|json] [--out DATEI] [--decode]\n"
    "      Eine Zeile je Datensatz mit allen Feldern, beiden Prüfsummen, SHA-256 der\n"
    "      Daten und dem Zustand laut thumbcache_idx.db. Ein ORDNER steht für seine\n"
    "      thumbcache_*.db und iconcache_*.db (ohne *_idx.db).\n"
    "  orvanta-cli report PFAD... --format html --out ORDNER/report.html\n"
    "                    [--case TEXT] [--examiner TEXT] [--decode]\n"
    "      Der Fallbericht als eine HTML-Seite, die jeder Browser ohne Netz öffnet;\n"
    "      daneben report_files/ mit den gespeicherten Bytes jedes Datensatzes.\n"
    "      Bestehende Dateien werden nie ersetzt.\n"
    "  orvanta-cli --help\n"
    "\n"
    "Die Datenbankdatei wird nur gelesen, nie verändert.\n"
    "Exit-Codes: 0 Erfolg, 1 Fehler, 2 falscher Aufruf.\n";

const char* const kNotADatabase = "Entweder handelt es sich um keine gültige Datenbank mit Miniaturansichten "
                                  "oder das Format wird nicht unterstützt.";

int usageError(std::ostream& err, const std::string& what) {
    err << "orvanta-cli: " << what << "\n\n" << kUsage;
    return ExitUsage;
}

fs::path pathArg(const std::string& utf8) { return fs::path(Utf8ToUtf16(utf8)); }

std::string pathText(const fs::path& p) { return Utf16ToUtf8(p.u16string()); }

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (const char c : s) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + '"';
}

std::string jsonString(const std::string& s) {
    std::ostringstream o;
    o << '"';
    for (const unsigned char c : s) {
        switch (c) {
        case '"': o << "\\\""; break;
        case '\\': o << "\\\\"; break;
        case '\n': o << "\\n"; break;
        case '\r': o << "\\r"; break;
        case '\t': o << "\\t"; break;
        default:
            if (c < 0x20)
                o << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int(c) << std::dec;
            else
                o << c;
        }
    }
    o << '"';
    return o.str();
}

// Opens the cache for the commands; nullptr (with the message printed) if it is none.
std::unique_ptr<TVLThumbsDB> openDatabase(const fs::path& file, std::ostream& err) {
    if (!FileExists(file)) {
        err << "orvanta-cli: Datei nicht gefunden: " << pathText(file) << "\n";
        return nullptr;
    }
    std::error_code readError;
    if (!TVLThumbsDB::IsKnownThumbDB(file, readError)) {
        if (readError)
            err << "orvanta-cli: Die Datei kann nicht gelesen werden: "
                << Utf16ToUtf8(GermanErrorReason(readError)) << ": " << pathText(file) << "\n";
        else
            err << kNotADatabase << "\n";
        return nullptr;
    }
    return TVLThumbsDB::CreateBuffered(file);
}

// Only the first two bytes decide; the file is opened once for all entries.
std::string kindOfEntry(const TReadOnlyFile& f, const TThumbCacheImageEntry& e) {
    std::uint8_t head[2] = {0, 0};
    std::int64_t got = 0;
    if (f.IsOpen())
        got = f.ReadAt(e.fileOffset, head, std::min<std::uint32_t>(2, e.Datasize));
    return ThumbKindName(ThumbKindOf(std::span<const std::uint8_t>(head, got > 0 ? std::size_t(got) : 0)));
}

int cmdIndex(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string format = "text";
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--format") {
            if (i + 1 >= args.size())
                return usageError(err, "--format braucht einen Wert");
            format = args[++i];
        } else if (a.rfind("--format=", 0) == 0) {
            format = a.substr(9);
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError(err, "unbekannte Option: " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1)
        return usageError(err, "index erwartet genau eine DATEI");
    if (format != "text" && format != "csv" && format != "json")
        return usageError(err, "unbekanntes Format: " + format);

    const auto db = openDatabase(pathArg(positional[0]), err);
    if (!db)
        return ExitFailure;

    const std::int32_t n = db->NumThumbs();
    TReadOnlyFile file;
    std::error_code openError;
    (void)file.Open(db->ThumbFile(), openError); // unopened: every kind reads as bmp, as before
    if (format == "csv")
        out << "index,name,offset,size,kind\r\n";
    else if (format == "json")
        out << "[";
    else
        out << "index\tname\toffset\tsize\tkind\n";
    for (std::int32_t i = 0; i < n; ++i) {
        const auto& e = db->ThumbnailImages[static_cast<std::size_t>(i)];
        const std::string name = Utf16ToUtf8(e.ThumbName);
        const std::string kind = kindOfEntry(file, e);
        if (format == "csv") {
            out << i << ',' << csvField(name) << ',' << e.fileOffset << ',' << e.Datasize << ',' << kind << "\r\n";
        } else if (format == "json") {
            out << (i ? ",\n " : "\n ") << "{\"index\":" << i << ",\"name\":" << jsonString(name)
                << ",\"offset\":" << e.fileOffset << ",\"size\":" << e.Datasize << ",\"kind\":\"" << kind << "\"}";
        } else {
            out << i << '\t' << name << '\t' << e.fileOffset << '\t' << e.Datasize << '\t' << kind << '\n';
        }
    }
    if (format == "json")
        out << (n ? "\n]\n" : "]\n");
    return ExitOk;
}

int cmdExtract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TExportPolicy policy;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--all")
            policy.Which = TExportSelection::EveryWithData;
        else if (args[i].size() > 1 && args[i][0] == '-')
            return usageError(err, "unbekannte Option: " + args[i]);
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 2)
        return usageError(err, "extract erwartet DATEI und ORDNER");
    const fs::path folder = pathArg(positional[1]);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        err << "orvanta-cli: Zielordner existiert nicht: " << pathText(folder) << "\n";
        return ExitFailure;
    }
    const auto db = openDatabase(pathArg(positional[0]), err);
    if (!db)
        return ExitFailure;

    const bool progress = ::isatty(STDERR_FILENO) != 0;
    const std::int32_t n = db->NumThumbs();
    int saved = 0;
    int skipped = 0;
    // Workers read and check the entries; this thread writes them in entry order.
    TExportPool pool(*db, n, policy, ThumbDecoder());
    for (std::int32_t i = 0; i < n; ++i) {
        if (progress)
            err << "\rBild " << (i + 1) << " von " << n << std::flush;
        const TExportCandidate c = pool.Next();
        if (c.Failure) {
            try {
                std::rethrow_exception(c.Failure);
            } catch (const std::system_error& e) {
                err << "\norvanta-cli: Lesefehler bei Bild " << i << ": " << Utf16ToUtf8(GermanErrorMessage(e))
                    << "\n";
                return ExitFailure;
            }
        }
        try {
            if (WriteExport(c, folder, policy))
                ++saved;
            else
                ++skipped;
        } catch (const std::system_error& e) {
            if (progress)
                err << "\n";
            err << "orvanta-cli: Bild " << i << " konnte nicht gespeichert werden: "
                << Utf16ToUtf8(GermanErrorReason(e.code())) << " (" << pathText(folder) << ")\n";
            out << saved << " Bilder gespeichert, " << skipped << " übersprungen (abgebrochen)\n";
            return ExitFailure;
        }
    }
    if (progress && n > 0)
        err << "\n";
    out << saved << " Bilder gespeichert, " << skipped << " übersprungen\n";
    return ExitOk;
}

} // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty())
        return usageError(err, "kein Befehl angegeben");
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << kUsage;
        return ExitOk;
    }
    try {
        if (cmd == "index")
            return cmdIndex(args, out, err);
        if (cmd == "extract")
            return cmdExtract(args, out, err);
        if (cmd == "info")
            return CmdInfo(args, out, err);
        if (cmd == "report")
            return CmdReport(args, out, err,
                             [](std::span<const std::uint8_t> data) { return ThumbDecoder().Decodes(data); });
    } catch (const std::system_error& e) {
        err << "orvanta-cli: " << Utf16ToUtf8(GermanErrorMessage(e)) << "\n";
        return ExitFailure;
    } catch (const std::exception& e) {
        err << "orvanta-cli: " << e.what() << "\n";
        return ExitFailure;
    }
    return usageError(err, "unbekannter Befehl: " + cmd);
}

} // namespace orv::cli
