// search-index: the thumbnail ids of a Windows Search index with the items they stand for.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

// args[0] is "search-index". Returns the exit code.
int CmdSearchIndex(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What --help adds about the search index in this build: nothing where it is built.
const char* SearchIndexHelpNote();

} // namespace orv::cli
