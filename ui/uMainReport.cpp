// "Bericht speichern...": the open database's case report (one HTML page and the stored
// bytes of each record beside it) into a folder the user picks, with progress and
// "Abbruch" as save-all has, then the offer to open it in the browser.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "HtmlReport.h"
#include "UiTexts.h"

#include "UiPaths.h"
#include "UpdateConfig.h"
#include "uMain.h"
#include "uMainLoops.h"

#include "SaveFlows.h"
#include "ThumbDecoders.h"

#include <QCoreApplication>
#include <QDateTime>

#include <filesystem>
#include <optional>

namespace orv {

void TFormMain::UpdateReportAction() {
    if (miSaveReport)
        miSaveReport->setEnabled(CurrentThumbsDB != nullptr && !LoopRunning());
}

void TFormMain::miSaveReportClick() {
    if (LoopRunning() || !CurrentThumbsDB)
        return;
    RunReported(this, [this] {
        FileOpenDialog1.Title = Tx(texts::TargetForReport);
        FileOpenDialog1.InitialDir = SavePickerStart();
        if (!FileOpenDialog1.Execute(this))
            return;
        if (!ConfirmSaveFolder(FileOpenDialog1.FileName))
            return;
        // Asked each time, kept for the session: the next report starts with the same.
        const auto details = AskCaseDetails(this, FCaseDetails);
        if (!details)
            return;
        FCaseDetails = *details;
        TReportRun run;
        run.CaseText = FCaseDetails.CaseText.toStdString();
        run.Examiner = FCaseDetails.Examiner.toStdString();
        run.SearchIndex = SearchIndexUse();
        run.SearchIndexFile = ToPath(SearchIndexFile());
        run.FileSha256 = ReportFileSha256();
        run.Database = CurrentInput();
        run.Page = FreeReportName(ToPath(FileOpenDialog1.FileName));
        const auto& info = VersionInfo();
        run.Tool = {info.ProductName.isEmpty() ? "Orvanta" : info.ProductName.toStdString(),
                    info.FileVersion.toStdString(),
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()};
        run.Decodes = [](std::span<const std::uint8_t> bytes) { return QtThumbDecoder().Decodes(bytes); };
        run.ResolvePaths = ReportPathResolver();
        TReportFlow flow(std::move(run));
        std::optional<TUiMessage> outcome;
        {
            FComeBackTo = PageControl1->currentIndex();
            PageControl1->setCurrentIndex(2);
            TLongJob::TOptions progress;
            progress.Bar = ProgressBar1;
            progress.Label = lblProgress;
            progress.CancelButton = btnCancel;
            progress.Maximum = 100;
            progress.LabelFormat = QString::fromUtf8(TReportFlow::ProgressFormat);
            progress.StartText = QString::fromUtf8(TReportFlow::ReadPhase);
            progress.OnEnd = [this] { PageControl1->setCurrentIndex(FComeBackTo); };
            TLongJob job = StartLongJob(std::move(progress));
            miSaveReport->setEnabled(false);
            // The walk and the hashes run beside the window, which keeps answering meanwhile;
            // "Abbruch" stops them between records.
            job.RunBeside([&flow](TJob& core) { flow.Read(core); });
            job.Cancelled(); // passes "Abbruch" on to the core job
            // Here, not beside: each record's step shows before the next one is saved.
            flow.Write(job.Core(), [&](std::size_t done, std::size_t total) {
                job.Step(ProgressPercent(static_cast<int>(done), static_cast<int>(total)), static_cast<int>(done),
                         done == total);
                return !job.Cancelled();
            });
            outcome = flow.Outcome(job.Core());
            StatusBar2->SetSimpleText(QString::fromStdString(flow.Summary(job.Core())));
        }
        UpdateReportAction(); // the loop has ended
        if (outcome && ShowUiMessage(this, *outcome) && outcome->Buttons == TMessageButtons::YesNo)
            OpenLocalFile(ToQString(flow.Page()));
    });
}

} // namespace orv
