// Builds without SQLite and libesedb (the Windows targets): an index named or found is
// reported as one this build cannot read.
#include "CliCommon.h"
#include "FileIO.h"
#include "OrvantaCli.h"
#include "SearchPaths.h"
#include "TextUtils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace orv::cli {

namespace {

namespace fs = std::filesystem;

// One wording for the error stream and for the error kept for the report.
constexpr const char* kWhy = "ohne SQLite und libesedb erstellt";

} // namespace

// Each index found adds one element to both vectors, so equal positions belong to the same index.
struct TSearchPaths::TImpl {
    std::vector<report::TSearchIndexUse> uses;
    std::vector<fs::path> files;
};

TSearchPaths::TSearchPaths() : F(std::make_unique<TImpl>()) {}
TSearchPaths::~TSearchPaths() = default;

bool TSearchPaths::Load(const std::string& explicitFile, const std::vector<std::string>& args, std::ostream& err,
                        int& rc, const std::vector<TImageSearchIndex>&) {
    // Refused before any folder is searched; false tells the caller to make no report.
    if (!explicitFile.empty()) {
        err << "orvanta-cli: --search-index ist in diesem Build nicht enthalten (" << kWhy << ")\n";
        rc = ExitFailure;
        return false;
    }
    for (const std::string& a : args) {
        std::error_code ec;
        const fs::path folder = PathArg(a);
        if (!fs::is_directory(folder, ec))
            continue;
        for (const TFolderEntry& e : ListFolder(folder, ec)) {
            // Lower case serves the comparison only, so "Windows.EDB" matches while the path shown
            // keeps its spelling on disk.
            std::string name = Utf16ToUtf8(e.path.filename().u16string());
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // A folder that bears one of these names is passed over. Where both files lie in one
            // folder, each gets its own entry and message.
            if ((name != "windows.db" && name != "windows.edb") || !e.regular)
                continue;
            const bool sep = !a.empty() && (a.back() == '/' || a.back() == '\\');
            report::TSearchIndexUse use;
            use.file = a + (sep ? "" : std::string(1, static_cast<char>(fs::path::preferred_separator))) +
                       Utf16ToUtf8(e.path.filename().u16string());
            use.automatic = true;
            // The entry keeps its error for the report; its kind, hash and counts are left as they
            // were constructed.
            use.error = std::string("Dieser Build kann keinen Suchindex lesen (") + kWhy + ")";
            err << "orvanta-cli: Suchindex im Ordner gefunden, aber dieser Build kann ihn nicht lesen (" << kWhy
                << "): " << TerminalText(use.file) << " (Bericht ohne Pfade)\n";
            // As where the index cannot be read: the report lacks paths it could have had.
            rc = ExitFailure;
            F->uses.push_back(std::move(use));
            F->files.push_back(e.path);
        }
    }
    return true;
}

// No index is ever read here, so the rows keep what they already hold.
void TSearchPaths::Apply(report::TFileReport&, std::size_t) {}

std::vector<fs::path> TSearchPaths::Files() const { return F->files; }

std::vector<report::TSearchIndexUse> TSearchPaths::Uses() const { return F->uses; }

// Stays silent because Load has already named each index found, and there are no resolved records
// to count.
void TSearchPaths::PrintSummary(std::ostream&) const {}

} // namespace orv::cli
