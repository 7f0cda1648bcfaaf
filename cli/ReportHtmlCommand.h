// report --format html: the case report page and its folder of stored bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace orv::cli {

struct THtmlReportArgs {
    std::vector<std::string> paths;
    std::string out; // DIR/report.html
    std::string caseText;
    std::string examiner;
    std::string timeUtc;
    std::function<bool(std::span<const std::uint8_t>)> decodes; // empty without --decode
    std::string searchIndex;                                    // --search-index, empty without
};

int ReportHtml(const THtmlReportArgs& args, std::ostream& out, std::ostream& err);

} // namespace orv::cli
