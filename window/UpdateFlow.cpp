/*
 * Holds the decisions of the update command, the start-up check and the update wizard as functions
 * without state. Each takes facts the caller has already found out, such as admin rights or the
 * result of a check or download, and returns the next step, page, message or text. The caller
 * carries out the step and passes its outcome to the next function. UpdateFileUrl builds the
 * download address of an offered file.
 */
#include "UpdateFlow.h"

#include "Elevation.h"

namespace orv {

TUpdateCommandStep UpdateCommandStep(bool selfUpdate, bool isAdmin) {
    if (!selfUpdate)
        return TUpdateCommandStep::Nothing;
    return isAdmin ? TUpdateCommandStep::Check : TUpdateCommandStep::OfferElevation;
}

TUiMessage ElevationOfferMessage(bool elevationAvailable) {
    if (!elevationAvailable)
        return {TMessageIcon::Warning, "Orvanta", NoElevationHelperText, TMessageButtons::Ok, false};
    return {TMessageIcon::Question, "Orvanta", ElevationOfferText, TMessageButtons::YesNo, true};
}

// Without admin rights a new version leads to no step here, and an up-to-date answer is reported
// only if the caller asked for it. Failures such as CannotConnect stay silent.
TCheckAnswerStep CheckAnswerStep(TCheckResult result, bool isAdmin, bool reportUpToDate) {
    if (result == TCheckResult::NewVersion)
        return isAdmin ? TCheckAnswerStep::AskDownload : TCheckAnswerStep::Nothing;
    if (result == TCheckResult::UpToDate && reportUpToDate)
        return TCheckAnswerStep::ReportUpToDate;
    return TCheckAnswerStep::Nothing;
}

// Acts only when the start value is present and equals the update command exactly.
TStartupStep StartupStep(const std::optional<std::string>& elevValue, bool selfUpdate, bool isAdmin) {
    if (!elevValue || *elevValue != ElevationCommandUpdateText || !selfUpdate)
        return TStartupStep::Nothing;
    return isAdmin ? TStartupStep::RunWizard : TStartupStep::NoteNewVersion;
}

TWizardPage WizardPageAfterCheck(TCheckResult result) {
    return result == TCheckResult::NewVersion ? TWizardPage::NewVersion : TWizardPage::Result;
}

TWizardPage WizardPageAfterNewVersion(bool hasLicense) {
    return hasLicense ? TWizardPage::License : TWizardPage::Components;
}

TWizardPage WizardPageAfterDownload(TDownloadResult result) {
    return result == TDownloadResult::Ok ? TWizardPage::Done : TWizardPage::Result;
}

// A download outcome outranks the check, since a download only follows a successful one. Without
// it the check's own result is translated.
TWizardResult WizardResult(TCheckResult check, std::optional<TDownloadResult> download) {
    if (download)
        return *download == TDownloadResult::Ok ? TWizardResult::UpdateComplete : TWizardResult::FailedDownload;
    switch (check) {
    case TCheckResult::NewVersion: return TWizardResult::NewVersionFound;
    case TCheckResult::CannotConnect: return TWizardResult::CannotConnect;
    case TCheckResult::NoUpdateOnServer: return TWizardResult::NoUpdateOnServer;
    case TCheckResult::NoFilesFound: return TWizardResult::NoFilesFound;
    case TCheckResult::UpToDate: break;
    }
    return TWizardResult::NoNewVersion;
}

const char* WizardResultText(const TUpdateWizardTexts& texts, TWizardResult result) {
    switch (result) {
    case TWizardResult::NewVersionFound: return texts.NewVersionFound;
    case TWizardResult::CannotConnect: return texts.CannotConnect;
    case TWizardResult::NoUpdateOnServer: return texts.NoUpdateOnServer;
    case TWizardResult::NoFilesFound: return texts.NoFilesFound;
    case TWizardResult::FailedDownload: return texts.FailedDownload;
    case TWizardResult::UpdateComplete: return texts.UpdateComplete;
    case TWizardResult::NoNewVersion: break;
    }
    return texts.NoNewVersionAvail;
}

std::string UpdateFileUrl(std::string_view controlUrl, std::string_view name) {
    // Query and fragment belong to the control file alone.
    const std::string_view base = controlUrl.substr(0, controlUrl.find_first_of("?#"));
    const std::size_t authority = base.find("://");
    // The search starts behind "://" so that its slashes are not taken for the path.
    const std::size_t pathStart = base.find('/', authority == std::string_view::npos ? 0 : authority + 3);
    std::string url(pathStart == std::string_view::npos ? base : base.substr(0, base.rfind('/')));
    url += '/';
    // Of the characters IsSafeUpdateName allows, the blank is the only one that cannot stand in a
    // URL path; slashes stay as separators.
    for (const char c : name) {
        if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}

} // namespace orv
