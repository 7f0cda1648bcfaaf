/*
 * Turns command arguments into a list of scans, runs the carver over each one and prints what it
 * found as CSV or JSON. Images and raw files differ only while the scans are being collected;
 * after that both are read through one function. The carver calls back for each record, and the
 * callback builds a report row and, when an output folder was given, has the data saved before the
 * row is stored. The record number and the count of cut records run on across all scans. The
 * manifest and the report follow only after the last scan, so a cancelled run gives neither.
 */
#include "CarveCommand.h"

#include "Carve.h"
#include "CliCommon.h"
#include "CommandLine.h"
#include "ImageInputs.h"
#include "OutputStack.h"
#include "Sha256.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <filesystem>
#include <optional>

namespace orv::cli {

namespace {

namespace fs = std::filesystem;
using report::TFileReport;
using report::TReportRow;

// Maps the layout the carver recognised to the note shown with the record. Any version other than
// the Vista and Windows 7 ones gets the 30 note.
TRecordNote layoutNote(std::uint32_t layoutVersion) {
    switch (layoutVersion) {
    case fmt::kVersionVista: return TRecordNote::CarvedLayout20;
    case fmt::kVersionWin7: return TRecordNote::CarvedLayout21;
    default: return TRecordNote::CarvedLayout30;
    }
}

// What one scan (a volume's free clusters, a whole image, a raw file) gives.
struct TScan {
    TFileReport report;
    // Positions count from the start of the image or file, not of the volume, because they go to
    // the read function unchanged. A whole source is the single run {0, size}.
    std::vector<image::TByteRun> runs;
};

// Writes carved data into the output folder and collects a manifest row for each file written.
// Failures are kept as text instead of printed, since the progress ticker has stderr to itself
// during a scan. The folder is held by reference and must outlive this object.
class TSaver {
public:
    TSaver(const out::TOutputFolder& folder, const fs::path& source, bool safeCsv)
        : FFolder(folder), FSource(source), FSafeCsv(safeCsv) {
        // The heading is there from the start, so a run that saves nothing still yields a manifest
        // with its column names.
        FManifest = std::string(out::kManifestColumns) + "\r\n";
    }

    // Needs a row whose header, kind and sha256 are already set: the file name is built from the
    // offset, hash and kind, and the manifest repeats the digest.
    void Save(const TFileReport& file, const TReportRow& row, fmt::ByteSpan data) {
        const std::string name = out::EntryName(FSource, row.offset, row.header->hash, row.kind);
        out::TManifestRow m;
        m.file = file.file;
        m.record = row.record;
        m.offset = row.offset;
        m.dataOffset = row.dataOffset;
        m.hash = row.header->hash;
        m.identifier = row.identifier;
        m.dataSize = data.size();
        m.sha256 = row.sha256;
        try {
            FFolder.Write(name, data);
            m.savedName = name;
            // Check gives a true value when the file does not match. Such a file counts as both
            // saved and failed, and keeps its manifest row with verified false.
            m.verified = !FFolder.Check(name, data, FBack);
            ++FSaved;
            if (!m.verified)
                ++FFailed;
        } catch (const std::system_error& e) {
            ++FFailed;
            FErrors.push_back(name + ": " + Utf16ToUtf8(GermanErrorReason(e.code())));
            // A file that could not be written gets no manifest row, only an error text and a
            // failure count.
            return;
        }
        out::AppendManifestRow(FManifest, m, FSafeCsv);
    }

    const std::string& Manifest() const { return FManifest; }
    std::size_t Saved() const { return FSaved; }
    std::size_t Failed() const { return FFailed; }
    const std::vector<std::string>& Errors() const { return FErrors; }

private:
    const out::TOutputFolder& FFolder;
    fs::path FSource;
    bool FSafeCsv;
    std::string FManifest;
    // Buffer lent to Check, kept as a member so that it is reused from one file to the next.
    std::vector<std::uint8_t> FBack;
    std::size_t FSaved = 0, FFailed = 0;
    std::vector<std::string> FErrors;
};

} // namespace

int CmdCarve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string format = "csv";
    std::string outFolder;
    bool allSpace = false, safeCsv = false;
    std::vector<std::string> paths;
    TCommandLine cl("carve");
    cl.Format(format, {"csv", "json"})
        .SafeCsv(safeCsv)
        .Flag("--all-space", allSpace)
        .Value("--out", outFolder, "--out braucht einen ORDNER")
        .Paths(paths, 1, 1, "carve erwartet genau ein IMAGE oder eine DATEI");
    // A value here is the exit code to end with; without one, parsing succeeded and paths holds
    // exactly one entry.
    if (const auto rc = cl.Parse(args, out, err))
        return *rc;
    const std::string& given = paths[0];
    const fs::path source = PathArg(given);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        err << "orvanta-cli: Datei nicht gefunden: " << TerminalText(given) << "\n";
        return ExitFailure;
    }

    std::optional<out::TOutputFolder> folder;
    if (!outFolder.empty()) {
        const fs::path target = PathArg(outFolder);
        // Nothing is ever written beside the evidence.
        const fs::path home = fs::absolute(source, ec).parent_path();
        // Compares the folders themselves rather than their spelling, so a link or a relative path
        // to the input's folder is refused too. The existence test comes first because equivalent
        // reports an error for a missing path.
        if (fs::exists(target, ec) && fs::equivalent(target, home, ec)) {
            err << "orvanta-cli: --out ist der Ordner der Eingabe; neben Beweismitteln wird nichts gespeichert\n";
            return ExitFailure;
        }
        try {
            folder.emplace(target);
        } catch (const std::system_error& e) {
            err << "orvanta-cli: Zielordner kann nicht geöffnet werden: " << Utf16ToUtf8(GermanErrorReason(e.code()))
                << " (" << TerminalText(outFolder) << ")\n";
            return ExitFailure;
        }
        WarnIfFolderOpenToOthers(target, err);
    }

    // What is read: an image's volumes (their free clusters, or all of it), else the file.
    std::shared_ptr<image::TDiskImage> img;
    TReadOnlyFile raw;
    std::vector<TScan> scans;
    // Damage does not stop the scan; it only turns the final exit code into a failure.
    bool damaged = false;
    const bool isImage = image::LooksLikeImage(source);
    if (isImage) {
        TImages images(err);
        std::string why;
        // The shared pointer keeps the image open after the local TImages is gone. Further down, a
        // null img means that a raw file is being read.
        img = images.Get(given, why);
        if (!img) {
            err << "orvanta-cli: " << TerminalText(given) << ": " << why << "\n";
            return ExitFailure;
        }
        for (const auto& p : img->Problems()) {
            err << "orvanta-cli: " << TerminalText(given) << ": " << p.text << "\n";
            if (p.damage)
                damaged = true;
        }
        // One run over everything already covers unreadable volumes, so they are added separately
        // only in the other branch. The volume text stays empty here.
        if (allSpace || img->Volumes().empty()) {
            TScan s;
            s.runs.push_back({0, img->Size()});
            scans.push_back(std::move(s));
        } else {
            for (const image::TVolume& v : img->Volumes()) {
                TScan s;
                s.report.volume = VolumeText(v.partition, v.offset);
                s.runs = img->Unallocated(v);
                scans.push_back(std::move(s));
            }
            // A volume whose file system is unreadable has no known free space: all of it is scanned.
            for (const auto& p : img->Problems()) {
                if (!p.unread)
                    continue;
                TScan s;
                s.report.volume = VolumeText(p.partition, p.unread->offset);
                s.runs.push_back(*p.unread);
                scans.push_back(std::move(s));
            }
        }
        for (auto& s : scans)
            s.report.image = given;
    } else {
        // The size is tested while still signed: -1 cast to 64 unsigned bits would become a run of
        // 18446744073709551615 bytes.
        if (!raw.Open(source, ec) || raw.Size() < 0) {
            err << "orvanta-cli: Die Datei kann nicht gelesen werden: " << Utf16ToUtf8(GermanErrorReason(ec)) << ": "
                << TerminalText(given) << "\n";
            return ExitFailure;
        }
        TScan s;
        s.runs.push_back({0, static_cast<std::uint64_t>(raw.Size())});
        scans.push_back(std::move(s));
    }
    const image::TReadAt read = [&](std::uint64_t at, void* buf, std::size_t len) {
        return img ? img->ReadAt(at, buf, len) : raw.ReadAt(at, buf, len);
    };

    TJob& job = CommandJob();
    TProgressLine line(err, job);
    std::optional<TSaver> saver;
    if (folder)
        saver.emplace(*folder, source, safeCsv);
    // Not reset between scans: if the first volume gives records 0 to 2, the next one starts at 3.
    std::uint64_t record = 0;
    std::size_t cut = 0;
    for (TScan& s : scans) {
        s.report.file = given;
        s.report.fileSize = img ? img->Size() : static_cast<std::uint64_t>(raw.Size());
        job.StartPhase(TerminalText(given) + (s.report.volume.empty() ? "" : " " + s.report.volume) + ": Byte");
        try {
            // Lives inside the try block, so its thread has ended before the handler below writes
            // to stderr.
            const TProgressTicker ticker(line);
            image::Carve(
                read, s.runs,
                [&](const image::TCarvedRecord& c, fmt::ByteSpan data) {
                    TReportRow row;
                    row.record = record++;
                    row.offset = c.offset;
                    row.header = c.header;
                    row.identifier = Utf16ToUtf8(c.identifier);
                    row.dataOffset = c.dataOffset;
                    row.headerCrcComputed = c.headerCrcComputed;
                    row.dataCrcComputed = c.dataCrcComputed;
                    row.origin = TRecordOrigin::Carved;
                    // A hash of zero marks the record as free; any other is reported as unindexed.
                    row.state = c.header.hash == 0 ? report::TRecordState::Free : report::TRecordState::Unindexed;
                    row.notes.Add(layoutNote(c.layoutVersion));
                    // A cut record is noted as such without judging its data checksum, and it is
                    // neither hashed nor saved. A complete record with a wrong checksum gets a
                    // note but is still hashed and saved.
                    if (c.cut) {
                        row.notes.Add(TRecordNote::CarvedCut);
                        ++cut;
                    } else if (!row.DataCrcOk()) {
                        row.notes.Add(TRecordNote::DataChecksumWrong);
                    }
                    if (!c.cut && !data.empty()) {
                        row.kind = report::SignatureKind(data);
                        TSha256 sha;
                        sha.Update(data);
                        row.sha256 = DigestHex(sha.Final());
                        if (saver)
                            saver->Save(s.report, row, data);
                    }
                    // Must come after saving, as the move empties the row.
                    s.report.rows.push_back(std::move(row));
                },
                &job);
        } catch (const EJobCancelled&) {
            // Files saved up to this point stay in the folder.
            line.Clear();
            err << "Abgebrochen: kein Bericht ausgegeben.\n";
            return ExitCancelled;
        }
    }
    line.Clear();

    int rc = damaged ? ExitFailure : ExitOk;
    if (saver) {
        for (const auto& e : saver->Errors())
            err << "orvanta-cli: nicht gespeichert: " << TerminalText(e) << "\n";
        try {
            // Written last, when the rows of all scans are in it. If this fails, the report is
            // still printed, but the exit code is a failure.
            folder->Write("carve-manifest.csv",
                          {reinterpret_cast<const std::uint8_t*>(saver->Manifest().data()), saver->Manifest().size()});
        } catch (const std::system_error& e) {
            err << "orvanta-cli: Manifest kann nicht geschrieben werden: " << Utf16ToUtf8(GermanErrorReason(e.code()))
                << "\n";
            rc = ExitFailure;
        }
        if (saver->Failed())
            rc = ExitFailure;
    }
    TTerminalOut terminal(out, format == "json" ? TTerminalLayout::Json : TTerminalLayout::Csv);
    std::ostream& o = terminal.Stream();
    std::vector<TFileReport> reports;
    for (auto& s : scans)
        reports.push_back(std::move(s.report));
    // CSV puts the rows of all scans under one heading; JSON takes them together as one document.
    if (format == "csv") {
        report::WriteCsvHeader(o);
        for (const auto& r : reports)
            report::WriteCsvRows(o, r, safeCsv);
    } else {
        report::WriteJson(o, reports, {"orvanta-cli", ORVANTA_VERSION_TEXT, UtcNow()});
    }
    // The summary goes to the error stream, which leaves the report output parseable. With 12
    // records, 3 of them cut, it names 12 and 3.
    err << "orvanta-cli: " << record << " Datensätze geborgen, davon " << cut << " abgeschnitten";
    if (saver)
        err << "; " << saver->Saved() << " Dateien gespeichert";
    err << "\n";
    return rc;
}

} // namespace orv::cli
