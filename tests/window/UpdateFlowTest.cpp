// The update's steps, boxes and wizard pages as both windows follow them.
#include "UpdateFlow.h"

#include "Elevation.h"

#include <gtest/gtest.h>

namespace orv::test {
namespace {

TEST(UpdateFlow, CommandAndStartupSteps) {
    EXPECT_EQ(UpdateCommandStep(false, true), TUpdateCommandStep::Nothing);
    EXPECT_EQ(UpdateCommandStep(false, false), TUpdateCommandStep::Nothing);
    EXPECT_EQ(UpdateCommandStep(true, true), TUpdateCommandStep::Check);
    EXPECT_EQ(UpdateCommandStep(true, false), TUpdateCommandStep::OfferElevation);

    struct Case {
        std::optional<std::string> elev;
        bool selfUpdate, admin;
        TStartupStep step;
    };
    const Case cases[] = {
        {std::nullopt, true, true, TStartupStep::Nothing}, {"", true, true, TStartupStep::Nothing},
        {"UPD", true, true, TStartupStep::Nothing},        {"upd ", true, true, TStartupStep::Nothing},
        {"upd", false, true, TStartupStep::Nothing},       {"upd", true, false, TStartupStep::NoteNewVersion},
        {"upd", true, true, TStartupStep::RunWizard},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartupStep(c.elev, c.selfUpdate, c.admin), c.step) << c.elev.value_or("<none>");
}

TEST(UpdateFlow, BoxesAfterTheCheck) {
    using R = TCheckResult;
    using S = TCheckAnswerStep;
    for (const R r : {R::CannotConnect, R::NoUpdateOnServer, R::NoFilesFound})
        for (const bool report : {false, true})
            EXPECT_EQ(CheckAnswerStep(r, true, report), S::Nothing) << int(r);
    EXPECT_EQ(CheckAnswerStep(R::UpToDate, true, false), S::Nothing);
    EXPECT_EQ(CheckAnswerStep(R::UpToDate, true, true), S::ReportUpToDate);
    EXPECT_EQ(CheckAnswerStep(R::NewVersion, true, false), S::AskDownload);
    EXPECT_EQ(CheckAnswerStep(R::NewVersion, false, true), S::Nothing);

    const TUiMessage offer = ElevationOfferMessage(true);
    EXPECT_EQ(offer.Buttons, TMessageButtons::YesNo);
    EXPECT_EQ(offer.Text, ElevationOfferText);
    const TUiMessage none = ElevationOfferMessage(false);
    EXPECT_EQ(none.Buttons, TMessageButtons::Ok);
    EXPECT_EQ(none.Text, NoElevationHelperText);
}

TEST(UpdateFlow, WizardPagesAndResultTexts) {
    const TUpdateWizardTexts t;
    EXPECT_EQ(WizardPageAfterCheck(TCheckResult::NewVersion), TWizardPage::NewVersion);
    EXPECT_EQ(WizardPageAfterCheck(TCheckResult::NoFilesFound), TWizardPage::Result);
    EXPECT_EQ(WizardPageAfterNewVersion(true), TWizardPage::License);
    EXPECT_EQ(WizardPageAfterNewVersion(false), TWizardPage::Components);
    EXPECT_EQ(WizardPageAfterDownload(TDownloadResult::Ok), TWizardPage::Done);
    EXPECT_EQ(WizardPageAfterDownload(TDownloadResult::Failed), TWizardPage::Result);

    struct Case {
        TCheckResult check;
        std::optional<TDownloadResult> download;
        std::string text;
    };
    const Case cases[] = {
        {TCheckResult::UpToDate, std::nullopt, "Keine neue Version verfügbar."},
        {TCheckResult::CannotConnect, std::nullopt, "Keine Verbindung zum Update-Server möglich."},
        {TCheckResult::NoUpdateOnServer, std::nullopt, "Kein Update vorhanden auf Server ..."},
        {TCheckResult::NoFilesFound, std::nullopt, "Auf dem Server wurden keine Dateien gefunden"},
        {TCheckResult::NewVersion, TDownloadResult::Failed, "Download gescheitert"},
        {TCheckResult::NewVersion, TDownloadResult::Ok, "Update ist komplett ..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WizardResultText(t, WizardResult(c.check, c.download)), c.text) << int(c.check);
}

TEST(UpdateFlow, FilesLieBesideTheControlFile) {
    const std::pair<const char*, const char*> cases[][2] = {
        {{"https://h.example/files/Orvanta/control.inf", "orvanta.exe"},
         {"https://h.example/files/Orvanta/orvanta.exe", nullptr}},
        {{"https://h.example/files/Orvanta/control.inf?v=2#x", "lib/a b.dll"},
         {"https://h.example/files/Orvanta/lib/a%20b.dll", nullptr}},
        {{"https://h.example", "x.exe"}, {"https://h.example/x.exe", nullptr}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateFileUrl(c[0].first, c[0].second), c[1].first) << c[0].first;
}

} // namespace
} // namespace orv::test
