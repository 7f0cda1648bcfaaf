// Builds without SQLite and libesedb (the Windows targets): the command says so.
#include "OrvantaCli.h"
#include "SearchIndexCommand.h"

namespace orv::cli {

int CmdSearchIndex(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    err << "orvanta-cli: search-index ist in diesem Build nicht enthalten (ohne SQLite und libesedb "
           "erstellt)\n";
    return ExitFailure;
}

} // namespace orv::cli
