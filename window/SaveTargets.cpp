/*
 * Decides whether a target folder needs a question before files are saved there, and remembers the
 * answers. SetEvidence names the open files; PickerStart proposes a folder, Question checks the
 * picked one, and Accept records it once the user goes ahead. Folders are compared after normal(),
 * so different spellings of one path match.
 */
#include "SaveTargets.h"

#include "FileIO.h"
#include "TextUtils.h"

#include <algorithm>
#include <system_error>

namespace orv {

namespace fs = std::filesystem;

namespace {

// One spelling per folder: absolute, ".." and a trailing delimiter resolved.
fs::path normal(const fs::path& p) {
    if (p.empty())
        return {};
    std::error_code ec;
    fs::path n = fs::absolute(p, ec).lexically_normal();
    // "/a/b/" keeps its trailing delimiter through lexically_normal and becomes "/a/b" here; a
    // root stays as it is.
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path())
        n = n.parent_path();
    return n;
}

// The same folder, also when reached through a link.
bool sameFolder(const fs::path& a, const fs::path& b) {
    // Equal text is enough even for folders that do not exist; equivalent needs existing ones, and
    // its failure counts as different.
    if (a == b)
        return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

std::string shown(const fs::path& p) { return Utf16ToUtf8(p.u16string()); }

} // namespace

void TSaveTargets::SetEvidence(fs::path database, fs::path searchIndex) {
    FDatabase = std::move(database);
    FSearchIndex = std::move(searchIndex);
}

bool TSaveTargets::HoldsEvidence(const fs::path& folder) const {
    const fs::path f = normal(folder);
    if (f.empty())
        return false;
    // Only the folder directly holding a file matches, not one above or below it. An empty path
    // means that file is not set.
    for (const fs::path* file : {&FDatabase, &FSearchIndex})
        if (!file->empty() && sameFolder(normal(*file).parent_path(), f))
            return true;
    return false;
}

fs::path TSaveTargets::PickerStart(const fs::path& documents) const {
    // The last target comes first, but not if it holds evidence, so even a confirmed evidence
    // folder is not proposed again. An empty result means neither candidate fits.
    for (const fs::path* candidate : {&FLastTarget, &documents})
        if (isFolder(*candidate) && !HoldsEvidence(*candidate))
            return *candidate;
    return {};
}

std::optional<TUiMessage> TSaveTargets::Question(const fs::path& folder) const {
    const fs::path f = normal(folder);
    if (std::find(FConfirmed.begin(), FConfirmed.end(), f) != FConfirmed.end())
        return std::nullopt;
    // "Nein" is the default: saving there is the exception.
    const auto ask = [&](const std::string& why) {
        return TUiMessage{TMessageIcon::Warning, "Miniaturansicht", why + "\n\nTrotzdem in diesem Ordner speichern?",
                          TMessageButtons::YesNo, false};
    };
    // Evidence comes first, so a folder that meets both conditions raises just this one question.
    if (HoldsEvidence(folder))
        return ask("Im Ordner\n" + shown(f) +
                   "\nliegt die geöffnete Datenbank oder ihr Suchindex. Gespeicherte Dateien mischen sich dort mit "
                   "dem Beweismittel.");
    if (FolderOpenToOthers(folder))
        return ask("Andere Benutzer dürfen im Ordner\n" + shown(f) +
                   "\nschreiben, und er gehört nicht Ihnen oder hat kein Sticky-Bit. Sie könnten die gespeicherten "
                   "Bilder löschen oder austauschen.");
    return std::nullopt;
}

void TSaveTargets::Accept(const fs::path& folder, bool asked) {
    const fs::path f = normal(folder);
    // Only a folder the user was asked about is stored as confirmed; one accepted without a
    // question is checked again next time.
    if (asked && std::find(FConfirmed.begin(), FConfirmed.end(), f) == FConfirmed.end())
        FConfirmed.push_back(f);
    FLastTarget = f;
}

} // namespace orv
