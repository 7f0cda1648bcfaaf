// The report's columns as people read them: a German heading for each column name of the
// CSV. CSV and JSON keep the names; the window's records page and the HTML page show the
// headings.
#pragma once

#include <span>
#include <string_view>

namespace orv::report {

struct TColumnHeading {
    const char* column;  // as in kCsvColumns
    const char* heading; // German, UTF-8
};

// Every column of kCsvColumns, in its order.
std::span<const TColumnHeading> ColumnHeadings();
// The heading of a column; the column's own name where none is known.
std::string_view ColumnHeading(std::string_view column);

} // namespace orv::report
