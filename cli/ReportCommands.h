// The commands that read every record: info (one summary per cache) and report (one
// row per record, CSV or JSON).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace orv::cli {

int CmdInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// decodes answers --decode; the caller brings the decoders.
int CmdReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::function<bool(std::span<const std::uint8_t>)>& decodes);

} // namespace orv::cli
