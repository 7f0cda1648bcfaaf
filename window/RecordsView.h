// Every record of the open cache in view: the records page ("Datensätze"), a table with
// the report's columns that sorts and filters, and the details pane's labelled fields of
// one record.
#pragma once

#include "CacheReport.h"
#include "Job.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {

// A column of the page: the report's, without those that are one value for a whole cache
// (file, image, volume, user, version, cache type).
struct TRecordColumn {
    std::string_view name;    // as in the report's CSV
    std::string_view heading; // German
    bool numeric = false;     // sorts by value, not by text
};
const std::vector<TRecordColumn>& RecordColumns();

// A cell as the page shows it: the report's value, verdicts and codes in German.
std::string RecordCellText(const report::TReportRow& row, std::size_t column);

// German words for the report's codes.
const char* StateText(report::TRecordState state);
const char* OriginText(TRecordOrigin origin);

class TRecordsView {
public:
    void Reset(std::shared_ptr<const report::TFileReport> report);
    const report::TFileReport* Report() const { return FReport.get(); }

    // The rows shown: those the filter lets through, in the sort's order.
    std::size_t RowCount() const { return FShown.size(); }
    const report::TReportRow& Row(std::size_t shown) const;
    std::string Cell(std::size_t shown, std::size_t column) const { return RecordCellText(Row(shown), column); }

    // Rows holding the text in any cell, without regard to case; empty shows every row.
    void SetFilter(std::string_view text);
    const std::string& Filter() const { return FFilter; }
    // Stable: equal cells keep the record order; empty cells go last either way.
    void Sort(std::size_t column, bool ascending);

    // The record of a picture (entry number), and where it is shown; none when the filter
    // hides it or no record has that entry.
    const report::TReportRow* RowOfEntry(std::int32_t entry) const;
    std::optional<std::size_t> ShownRowOfEntry(std::int32_t entry) const;

private:
    void apply();

    std::shared_ptr<const report::TFileReport> FReport;
    std::vector<std::uint32_t> FOrder;  // every row, in the sort's order
    std::vector<std::uint32_t> FShown;  // FOrder through the filter
    std::vector<std::string> FHaystack; // per row its cells lower-cased, made on first filter
    std::unordered_map<std::int32_t, std::uint32_t> FEntryRow;
    std::string FFilter;
};

// The page's count line: "31 Datensätze", or "4 von 31 Datensätzen" while a filter hides some.
std::string RecordsCountText(std::size_t shown, std::size_t total);

// Reading the open cache's records beside the window: every record with its SHA-256,
// joined with the index in use. Shared, as a task the window gave up on may still run.
struct TRecordsTask {
    report::TInput cache; // the evidence, not the window's copy; inside an image read through it
    std::function<void(report::TFileReport&)> resolvePaths; // the index in use; unset: none
    std::shared_ptr<TJob> job = std::make_shared<TJob>();   // progress, and cancel

    std::shared_ptr<report::TFileReport> report; // none when it failed or was cancelled
    std::string why;                             // German, when it failed

    void Run();
};

// The details pane: labelled values of one record, in the order shown.
struct TDetailField {
    std::string label;
    std::string value;

    bool operator==(const TDetailField&) const = default;
};
std::vector<TDetailField> RecordDetails(const report::TFileReport& file, const report::TReportRow& row);
// The pane for a picture (entry; -1: none chosen): its record's fields, or one line that
// says why there are none: no picture chosen, the records still being read, the read's
// failure (why), or no record for that picture.
std::vector<TDetailField> EntryDetails(const TRecordsView& records, std::int32_t entry, bool reading,
                                       const std::string& why);
// All of them as text, a line each, as Ctrl+C on the pane copies them without a selection.
std::string DetailsText(const std::vector<TDetailField>& fields);

} // namespace orv
