// orvanta-cli: the reader without a window, for batch work and scripting.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// args are the arguments after the program name, UTF-8. Returns the exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace orv::cli
