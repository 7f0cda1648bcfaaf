// carve: thumbnail records in the unallocated clusters of every volume of a disk image (or
// in every byte of it, or of any raw file), reported as a cache's records are.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

int CmdCarve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace orv::cli
