// orvanta-cli: the reader without a window, for batch work and scripting.
#pragma once

#include "CliCommon.h"

#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

// args are the arguments after the program name, UTF-8. Returns the exit code. job, when
// given, is the command's job (main's, which Ctrl+C cancels); once it is cancelled, the
// exit code is ExitCancelled.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, TJob* job = nullptr);

} // namespace orv::cli
