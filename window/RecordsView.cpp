/*
 * Turns a cache report into a table that can be filtered and sorted, and into labelled fields for
 * a single record. Row numbers pass through two lists: FOrder holds the report's rows in sorted
 * order, and FShown is what the filter leaves of it. Reset, SetFilter and Sort change the inputs
 * and then call apply, which rebuilds FShown. Cell text and sort keys come from the same
 * functions, so the order matches what is displayed. TRecordsTask builds a report of the type
 * Reset takes; the view holds it shared and read-only, and refers to its rows by number.
 */
#include "RecordsView.h"

#include "ReportColumns.h"
#include "TextUtils.h"

#include <algorithm>
#include <cstdio>

namespace orv {

namespace {

using report::TReportRow;

// These values index kColumns, so both lists must keep the same order. An entry missing from the
// table would still compile and leave a null name at its end.
enum TColumn : std::size_t {
    cRecord,
    cEntry,
    cOffset,
    cRecordSize,
    cHash,
    cIdentifier,
    cExtension,
    cWidth,
    cHeight,
    cDataOffset,
    cDataSize,
    cKind,
    cHeaderCrcStored,
    cHeaderCrcComputed,
    cHeaderCrcOk,
    cDataCrcStored,
    cDataCrcComputed,
    cDataCrcOk,
    cSha256,
    cOrigin,
    cState,
    cPath,
    cPathModified,
    cPathCreated,
    cPathAccessed,
    cPathSize,
    cPathIndexed,
    cNote,
    cCount
};

// The numeric flag decides where a cell's value comes from: number() when set, the text switch in
// RecordCellText otherwise. A new column needs a case in the matching one, or its cells stay
// empty.
struct TColumnDef {
    const char* name;
    bool numeric;
};
// The window reads no decoders, so the report's "decodes" has no column here.
constexpr TColumnDef kColumns[cCount] = {
    {"record", true},
    {"entry", true},
    {"offset", true},
    {"record_size", true},
    {"hash", false},
    {"identifier", false},
    {"extension", false},
    {"width", true},
    {"height", true},
    {"data_offset", true},
    {"data_size", true},
    {"kind", false},
    {"header_crc_stored", false},
    {"header_crc_computed", false},
    {"header_crc_ok", false},
    {"data_crc_stored", false},
    {"data_crc_computed", false},
    {"data_crc_ok", false},
    {"sha256", false},
    {"origin", false},
    {"state", false},
    {"path", false},
    {"path_modified", false}, // ISO text sorts as time
    {"path_created", false},
    {"path_accessed", false},
    {"path_size", true},
    {"path_indexed", false},
    {"note", false},
};

const char* verdict(bool ok) { return ok ? "stimmt" : "falsch"; }
std::string hex(std::uint64_t v) { return report::Hex64(v); }
// Without leading zeros, so 255 gives "ff". The buffer fits the 16 digits of the largest value and
// the terminator.
std::string shortHex(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}
// A missing time becomes empty text, which the table leaves blank, Sort puts last and the details
// pane shows as a dash.
std::string time(const std::optional<std::uint64_t>& t) { return t ? FiletimeIsoUtc(*t) : std::string(); }

// A numeric cell's value; none where it is empty.
std::optional<std::uint64_t> number(const TReportRow& r, std::size_t column) {
    // The header is absent for a record that was cut off. Fields read from it are then none rather
    // than 0, so they sort with the empty cells.
    const auto& h = r.header;
    switch (column) {
    case cRecord: return r.record;
    case cEntry:
        if (r.entry)
            return static_cast<std::uint64_t>(*r.entry);
        return std::nullopt;
    case cOffset: return r.offset;
    case cRecordSize:
        if (h)
            return h->entrySize;
        return std::nullopt;
    case cWidth:
        if (h && h->width)
            return *h->width;
        return std::nullopt;
    case cHeight:
        if (h && h->height)
            return *h->height;
        return std::nullopt;
    // The offset lies in the row itself, but it is withheld without a header so that it stays
    // empty together with the data size.
    case cDataOffset:
        if (h)
            return r.dataOffset;
        return std::nullopt;
    case cDataSize:
        if (h)
            return h->dataSize;
        return std::nullopt;
    case cPathSize: return r.pathSize;
    default: return std::nullopt;
    }
}

// Changes A to Z and nothing else. The bytes of multi-byte UTF-8 characters are all above that
// range, so they pass through intact.
void lowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

} // namespace

const std::vector<TRecordColumn>& RecordColumns() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const std::vector<TRecordColumn> columns = [] {
        std::vector<TRecordColumn> c;
        for (const TColumnDef& d : kColumns)
            c.push_back({d.name, report::ColumnHeading(d.name), d.numeric});
        return c;
    }();
    return columns;
}

const char* StateText(report::TRecordState state) {
    switch (state) {
    case report::TRecordState::Free: return "frei";
    case report::TRecordState::Unindexed: return "nicht im Index";
    case report::TRecordState::Current: return "aktuell";
    case report::TRecordState::Stale: return "veraltet";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new state lacks its word.
    return "";
}

const char* OriginText(TRecordOrigin origin) {
    switch (origin) {
    case TRecordOrigin::Chain: return "Kette";
    case TRecordOrigin::Scan: return "Suche hinter der Kette";
    case TRecordOrigin::DeletedFile: return "gelöschte Datei";
    case TRecordOrigin::Carved: return "aus freiem Speicher geborgen";
    }
    return "";
}

// Numeric columns go through number(), the same source Sort uses, and therefore have no case in
// the switch below. A column past the end gives empty text.
std::string RecordCellText(const TReportRow& r, std::size_t column) {
    if (column < cCount && kColumns[column].numeric) {
        const auto n = number(r, column);
        return n ? std::to_string(*n) : std::string();
    }
    const auto& h = r.header;
    switch (column) {
    case cHash: return h ? hex(h->hash) : "";
    case cIdentifier: return r.identifier;
    case cExtension: return h ? Utf16ToUtf8(h->extension) : "";
    case cKind: return r.kind;
    case cHeaderCrcStored: return h ? hex(h->headerChecksum) : "";
    case cHeaderCrcComputed: return h ? hex(r.headerCrcComputed) : "";
    case cHeaderCrcOk: return h ? verdict(r.HeaderCrcOk()) : "";
    case cDataCrcStored: return h ? hex(h->dataChecksum) : "";
    case cDataCrcComputed: return r.dataCrcComputed ? hex(*r.dataCrcComputed) : "";
    // Blank means the data checksum was not computed, which is different from "falsch".
    case cDataCrcOk: return h && r.dataCrcComputed ? verdict(r.DataCrcOk()) : "";
    case cSha256: return r.sha256;
    case cOrigin: return OriginText(r.origin);
    case cState: return StateText(r.state);
    case cPath: return r.path;
    case cPathModified: return time(r.pathModified);
    case cPathCreated: return time(r.pathCreated);
    case cPathAccessed: return time(r.pathAccessed);
    case cPathIndexed: return time(r.pathIndexed);
    case cNote: return r.notes.Text();
    default: return {};
    }
}

// Starts over in record order but leaves the filter text in force for the new report. The haystack
// must go, because it holds the cells of the old rows. A null report leaves the view empty.
void TRecordsView::Reset(std::shared_ptr<const report::TFileReport> report) {
    FReport = std::move(report);
    FHaystack.clear();
    FEntryRow.clear();
    FOrder.clear();
    const std::size_t n = FReport ? FReport->rows.size() : 0;
    FOrder.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        FOrder.push_back(i);
        // Records without an entry number get no mapping. If two rows carry the same entry,
        // emplace keeps the first.
        if (const auto& e = FReport->rows[i].entry)
            FEntryRow.emplace(*e, i);
    }
    apply();
}

// Goes from the position on the page through FShown to the row in the report. The position must be
// below RowCount(); it is not checked here.
const TReportRow& TRecordsView::Row(std::size_t shown) const { return FReport->rows[FShown[shown]]; }

// Lower-cased once here because the haystack is lower-cased too; Filter() therefore returns the
// lowered text.
void TRecordsView::SetFilter(std::string_view text) {
    FFilter = std::string(text);
    lowerAscii(FFilter);
    apply();
}

// Must run after each change to the order, the filter or the report, since FShown is a copy that
// does not follow by itself.
void TRecordsView::apply() {
    if (FFilter.empty() || !FReport) {
        FShown = FOrder;
        return;
    }
    // Made at the first non-empty filter and kept until Reset. It is indexed by report row, not by
    // position, so sorting does not invalidate it.
    if (FHaystack.empty()) {
        FHaystack.resize(FReport->rows.size());
        for (std::size_t i = 0; i < FReport->rows.size(); ++i) {
            std::string& s = FHaystack[i];
            for (std::size_t c = 0; c < cCount; ++c) {
                s += RecordCellText(FReport->rows[i], c);
                s += '\n'; // no match across two cells
            }
            lowerAscii(s);
        }
    }
    // Walking FOrder instead of the rows keeps the matches in the sort's order.
    FShown.clear();
    for (const std::uint32_t i : FOrder)
        if (FHaystack[i].find(FFilter) != std::string::npos)
            FShown.push_back(i);
}

void TRecordsView::Sort(std::size_t column, bool ascending) {
    if (!FReport || column >= cCount)
        return;
    const auto& rows = FReport->rows;
    for (std::uint32_t i = 0; i < FOrder.size(); ++i)
        FOrder[i] = i; // ties in record order, whatever the sort before
    // Keys made once per row, not at every comparison.
    if (kColumns[column].numeric) {
        std::vector<std::optional<std::uint64_t>> keys(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            keys[i] = number(rows[i], column);
        // The test for empty keys ignores the direction, which puts them last both ways; two empty
        // keys count as equal. With 30, none and 10 in rows 0 to 2, ascending gives rows 2, 0, 1
        // and descending 0, 2, 1.
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (!keys[a] || !keys[b])
                return keys[a].has_value() && !keys[b].has_value();
            return ascending ? *keys[a] < *keys[b] : *keys[b] < *keys[a];
        });
    } else {
        std::vector<std::string> keys(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            keys[i] = RecordCellText(rows[i], column);
            lowerAscii(keys[i]);
        }
        // Swapping the operands for descending, instead of reversing the result, leaves equal
        // texts in record order and empty ones at the end.
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (keys[a].empty() || keys[b].empty())
                return !keys[a].empty() && keys[b].empty();
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    }
    // The sort touched FOrder alone; this carries the new order over to the rows shown.
    apply();
}

// The pointer leads into the report the view holds, so it must not be used after a Reset that
// drops that report.
const TReportRow* TRecordsView::RowOfEntry(std::int32_t entry) const {
    const auto it = FEntryRow.find(entry);
    return it == FEntryRow.end() ? nullptr : &FReport->rows[it->second];
}

std::optional<std::size_t> TRecordsView::ShownRowOfEntry(std::int32_t entry) const {
    const auto it = FEntryRow.find(entry);
    if (it == FEntryRow.end())
        return std::nullopt;
    // The map gives the report row; its position on the page has to be searched for, as it changes
    // with sort and filter. With FShown holding 2, 0, a picture in row 0 is found at position 1.
    const auto at = std::find(FShown.begin(), FShown.end(), it->second);
    if (at == FShown.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - FShown.begin());
}

// The noun follows the total. After "von" the plural takes the dative, hence the extra n in the
// second form.
std::string RecordsCountText(std::size_t shown, std::size_t total) {
    const std::string all = GermanCount(static_cast<std::int64_t>(total));
    if (shown == total)
        return all + (total == 1 ? " Datensatz" : " Datensätze");
    return GermanCount(static_cast<std::int64_t>(shown)) + " von " + all + (total == 1 ? " Datensatz" : " Datensätzen");
}

void TRecordsTask::Run() {
    try {
        // The member named report does not hide the namespace here: a name before :: is looked up
        // among namespaces and types only.
        report::TReportOptions options;
        options.job = job.get();
        if (job)
            job->StartPhase("Datensätze werden gelesen ...");
        auto built = report::BuildInputReport(cache, options, why);
        if (!built)
            return;
        // Paths are filled in while the report is still private to this function. The member is
        // set last, so it never holds a half-joined report.
        if (resolvePaths)
            resolvePaths(*built);
        report = std::make_shared<report::TFileReport>(std::move(*built));
    } catch (const std::exception& e) {
        // Hostile files may exhaust memory: the window says so and goes on without.
        report.reset();
        why = std::string("Interner Fehler: ") + e.what();
    }
}

// The order of the checks matters: while reading, the pane says so even if the view still holds a
// report. The failure text comes last, when no record was found.
std::vector<TDetailField> EntryDetails(const TRecordsView& records, std::int32_t entry, bool reading,
                                       const std::string& why) {
    if (entry < 0)
        return {{"", "Kein Bild gewählt"}};
    if (reading)
        return {{"", "Datensätze werden gelesen ..."}};
    if (records.Report())
        if (const TReportRow* row = records.RowOfEntry(entry))
            return RecordDetails(*records.Report(), *row);
    return {{"", why.empty() ? "Kein Datensatz zu diesem Bild" : why}};
}

std::vector<TDetailField> RecordDetails(const report::TFileReport& file, const TReportRow& r) {
    std::vector<TDetailField> f;
    // Takes the report's column name and looks up its German heading. An empty value becomes a
    // dash, so callers may pass empty text for what is absent.
    const auto add = [&](std::string_view column, std::string value) {
        f.push_back({std::string(report::ColumnHeading(column)), value.empty() ? "–" : std::move(value)});
    };
    const auto& h = r.header;
    add("file", file.file);
    add("record", std::to_string(r.record));
    add("entry", r.entry ? std::to_string(*r.entry) : "–");
    // Decimal and hex side by side: 255 reads "255 (0xff)".
    add("offset", std::to_string(r.offset) + " (0x" + shortHex(r.offset) + ")");
    if (h) {
        add("hash", hex(h->hash));
        add("identifier", r.identifier);
        add("kind", r.kind.empty() ? "unbekannt" : r.kind);
        // Both sides must be present and above zero; otherwise the line is left out instead of
        // showing "0 × 0".
        if (h->width && h->height && *h->width && *h->height)
            f.push_back({"Abmessungen", std::to_string(*h->width) + " × " + std::to_string(*h->height) + " Pixel"});
        add("data_size", std::to_string(h->dataSize) + " Bytes");
        f.push_back({"Kopfprüfsumme", hex(h->headerChecksum) + " " + verdict(r.HeaderCrcOk()) +
                                          (r.HeaderCrcOk() ? "" : " (berechnet " + hex(r.headerCrcComputed) + ")")});
        // Three outcomes: not checked, matching, or wrong with the computed value added. The
        // computed sum is read only after it is known to exist.
        f.push_back({"Datenprüfsumme",
                     !r.dataCrcComputed ? hex(h->dataChecksum) + " nicht geprüft"
                                        : hex(h->dataChecksum) + " " + verdict(r.DataCrcOk()) +
                                              (r.DataCrcOk() ? "" : " (berechnet " + hex(*r.dataCrcComputed) + ")")});
    } else {
        f.push_back({"Kopf", "abgeschnitten"});
    }
    add("state", StateText(r.state));
    add("origin", OriginText(r.origin));
    add("sha256", r.sha256.empty() ? "–" : r.sha256);
    add("path", r.path.empty() ? "nicht im Suchindex" : r.path);
    // Without a path its times and size would be a row of dashes, so they are skipped together.
    if (!r.path.empty()) {
        add("path_modified", time(r.pathModified));
        add("path_created", time(r.pathCreated));
        add("path_accessed", time(r.pathAccessed));
        add("path_size", r.pathSize ? std::to_string(*r.pathSize) + " Bytes" : "");
        add("path_indexed", time(r.pathIndexed));
    }
    add("note", r.notes.Empty() ? "–" : r.notes.Text());
    return f;
}

std::string DetailsText(const std::vector<TDetailField>& fields) {
    std::string text;
    for (const TDetailField& f : fields)
        text += f.label + ": " + f.value + '\n';
    return text;
}

} // namespace orv
