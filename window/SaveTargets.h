// Where the window saves: the folder a picker starts in, and the question a chosen
// folder needs first. Results and evidence stay apart: a picker never starts in the
// folder of the open database or of its search index, and choosing one asks.
#pragma once

#include "UiMessage.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace orv {

class TSaveTargets {
public:
    // The open database and its search index (empty: none); their folders are evidence.
    void SetEvidence(std::filesystem::path database, std::filesystem::path searchIndex);
    // The folder a target picker starts in: the last target chosen, else documents.
    // Neither when it holds evidence or is gone; then no folder (the picker's own choice).
    std::filesystem::path PickerStart(const std::filesystem::path& documents) const;
    // The question to ask before saving into folder, or none when it may be used as is.
    std::optional<TUiMessage> Question(const std::filesystem::path& folder) const;
    // The folder was chosen and (when asked) accepted: the next picker starts there, and
    // it is not asked about again in this session.
    void Accept(const std::filesystem::path& folder, bool asked);
    // Whether folder holds the open database or its index.
    bool HoldsEvidence(const std::filesystem::path& folder) const;

private:
    std::filesystem::path FDatabase;
    std::filesystem::path FSearchIndex;
    std::filesystem::path FLastTarget;
    std::vector<std::filesystem::path> FConfirmed;
};

} // namespace orv
