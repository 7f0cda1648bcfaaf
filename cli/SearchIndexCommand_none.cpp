// Builds without SQLite and libesedb (the Windows targets): the command says so.
#include "OrvantaCli.h"
#include "SearchIndexCommand.h"

namespace orv::cli {

int CmdSearchIndex(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    // The arguments are not looked at, so a wrong call gets the same message and exit code as a
    // right one.
    err << "orvanta-cli: search-index ist in diesem Build nicht enthalten (ohne SQLite und libesedb "
           "erstellt)\n";
    return ExitFailure;
}

const char* SearchIndexHelpNote() {
    // The last sentence describes what TSearchPaths::Load does in such a build with an index it
    // finds, so that code and this text must change together.
    return "  Diese Ausgabe enthält search-index und --search-index nicht: sie ist ohne SQLite und\n"
           "      libesedb gebaut (für Windows gibt es beide nicht aus den Paketquellen, aus\n"
           "      denen sie gebaut wird). Ein Windows.db oder Windows.edb in einem ORDNER nennen\n"
           "      report und extract --manifest als nicht gelesen (Exit-Code 1).\n";
}

} // namespace orv::cli
