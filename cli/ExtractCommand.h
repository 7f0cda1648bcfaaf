// orvanta-cli extract: saves the stored bytes of a cache's records, under random names
// (the default) or under names that trace back to the record, with a manifest that
// records where each file came from and that its bytes were read back unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

int CmdExtract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Test seam: called with each saved file before it is read back for the manifest's
// check, so a test can change the file on disk as a faulty medium would.
void SetReadBackHookForTesting(std::function<void(const std::filesystem::path&)> hook);

} // namespace orv::cli
