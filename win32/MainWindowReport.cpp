// "Bericht speichern...": the open database's case report into a folder the user picks,
// read and written beside the window with progress and "Abbruch", then the offer to open it.
#include "MainWindow.h"

#include "Dialogs.h"
#include "Text.h"

#include "WindowTexts.h"

#include "CliDecoder.h"
#include "Paging.h"
#include "ReportPaths.h"
#include "SaveFlows.h"
#include "SearchPaths.h"

#include <atomic>
#include <cstdio>

namespace orv::win {

namespace {

// The numbers are padded with zeros, so hour 9 becomes 09 and the usual 20 characters sort by time
// as plain text. The trailing Z marks UTC.
std::string nowUtc() {
    SYSTEMTIME t{};
    ::GetSystemTime(&t);
    char text[32];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

} // namespace

// Collects every answer on the window's thread before the job starts: folder, confirmation, case
// details. Leaving any of them ends the command before a page or control has changed.
void TMainWindow::miSaveReportClick() {
    if (LoopRunning() || !CurrentThumbsDB)
        return;
    FPickerTitle = Tx(texts::TargetForReport);
    const auto chosen = PickFolder(Hwnd, FPickerTitle, SavePickerStart());
    // The title is a member shared with the picture saving, so it is set back right after the
    // dialog, also when the user cancelled.
    FPickerTitle = Tx(texts::TargetForPictures);
    if (!chosen || !ConfirmSaveFolder(*chosen))
        return;
    // Asked each time, kept for the session: the next report starts with the same.
    const auto details = AskCaseDetails(Hwnd, FCaseDetails);
    if (!details)
        return;
    FCaseDetails = *details;
    TReportRun run;
    run.CaseText = Utf8(FCaseDetails.CaseText);
    run.Examiner = Utf8(FCaseDetails.Examiner);
    if (FSearchIndexState) {
        run.SearchIndex = FSearchIndexState->Use();
        run.SearchIndexFile = FSearchIndexState->IndexFile();
        if (FSearchIndexState->Index())
            run.ResolvePaths = [index = FSearchIndexState->Index()](report::TFileReport& r) {
                search::ResolvePaths(r, *index);
            };
    }
    run.FileSha256 = [](const std::filesystem::path& file) { return search::IndexFileSha256(file); };
    run.Database = CurrentInput();
    run.Page = FreeReportName(PathOf(*chosen));
    run.Tool = {"Orvanta", ORVANTA_VERSION_TEXT, nowUtc()};
    run.Decodes = [](std::span<const std::uint8_t> bytes) { return cli::ThumbDecoder().Decodes(bytes); };
    auto flow = std::make_shared<TReportFlow>(std::move(run));

    // Remembered before the progress page comes up; the job's end callback returns to it.
    FComeBackTo = PageControl1.Current();
    ShowPage(2);
    FSaving = true;
    ProgressBar1.SetRange(100);
    ProgressBar1.SetPos(0);
    lblProgress.SetText(Wide(std::string_view(TReportFlow::ReadPhase)));
    for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
        c->SetVisible(true);
    // Both numbers are written by the worker and read by the timer on the window's thread, hence
    // atomic. -1 means that writing has not begun, and until then the tick leaves the reading text
    // in place.
    auto done = std::make_shared<std::atomic<std::int64_t>>(-1);
    auto total = std::make_shared<std::atomic<std::int64_t>>(0);
    StartJob(
        [flow, done, total](TJob& job) {
            flow->Read(job);
            // A read that was cancelled or failed stops here, so nothing is written from a
            // half-read database.
            if (job.Cancelled() || job.Failed())
                return;
            flow->Write(job, [&job, done, total](std::size_t d, std::size_t t) {
                *total = static_cast<std::int64_t>(t);
                *done = static_cast<std::int64_t>(d);
                // Passes a press of the cancel button on to the writing as false.
                return !job.Cancelled();
            });
        },
        [this, done, total] {
            const std::int64_t d = *done;
            if (d < 0)
                return;
            ProgressBar1.SetPos(ProgressPercent(static_cast<int>(d), static_cast<int>(*total)));
            std::wstring text = Wide(std::string_view(TReportFlow::ProgressFormat));
            const auto at = text.find(L"%1");
            if (at != std::wstring::npos)
                text.replace(at, 2, std::to_wstring(d));
            lblProgress.SetText(text);
        },
        [this, flow](TJob& job) {
            // Runs on the window's thread after the worker has ended, also after a cancel or an
            // error, so the controls are put back in each case.
            FSaving = false;
            for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
                c->SetVisible(false);
            lblProgress.SetText(L"");
            StatusBar2.SetPanelText(0, Wide(flow->Summary(job)));
            ShowPage(FComeBackTo);
            const auto outcome = flow->Outcome(job);
            // The message is shown for every outcome there is, but the report opens only when it
            // was a yes/no question and the answer was yes.
            if (outcome && ShowUiMessage(Hwnd, *outcome) && outcome->Buttons == TMessageButtons::YesNo)
                OpenLocalFile(Hwnd, flow->Page().wstring());
        });
}

} // namespace orv::win
