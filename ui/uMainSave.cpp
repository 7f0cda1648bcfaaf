// Saving thumbnails: one into the standard folder, or all into a chosen folder, both
// through the one export path (the stored bytes of each decodable entry, never
// replacing a file).
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "SaveFlows.h"
#include "UiTexts.h"

#include "ImageCatalog.h"

#include "UiPaths.h"
#include "uMain.h"
#include "uMainLoops.h"

#include "ThumbDecoders.h"

#include <QDir>
#include <QStandardPaths>

#include <optional>

namespace orv {

void TFormMain::btnSaveAllClick(TButton* Sender) {
    if (LoopRunning())
        return; // one long loop at a time
    RunReported(this, [this, Sender] {
        FCancel = false;
        FileOpenDialog1.Title = Tx(texts::TargetForPictures);
        FileOpenDialog1.InitialDir = SavePickerStart();
        if (!FileOpenDialog1.Execute(this))
            return;
        const std::filesystem::path folder = ToPath(FileOpenDialog1.FileName);
        if (!ConfirmSaveFolder(FileOpenDialog1.FileName))
            return;
        FComeBackTo = Sender ? Sender->Tag : 2;
        PageControl1->setCurrentIndex(2);
        if (!CurrentThumbsDB)
            return PageControl1->setCurrentIndex(FComeBackTo);
        if (miEntryNames && miEntryNames->isChecked())
            return SaveAllNamed(folder);
        TLongJob::TOptions progress;
        progress.Bar = ProgressBar1;
        progress.Label = lblProgress;
        progress.CancelButton = btnCancel;
        progress.Maximum = 100;
        progress.LabelFormat = QString::fromStdString(TSaveAllFlow::ProgressFormat(CurrentThumbsDB->NumThumbs()));
        progress.StartText = progress.LabelFormat.arg(0);
        progress.OnEnd = [this] { PageControl1->setCurrentIndex(FComeBackTo); };
        TLongJob job = StartLongJob(std::move(progress));
        TSaveAllFlow flow(*CurrentThumbsDB, folder, QtThumbDecoder(), job.Core());
        while (flow.Step()) {
            const int i = flow.Handled();
            job.Step(ProgressPercent(i, flow.Count()), i, i + 1 == flow.Count());
            if (job.Cancelled())
                break;
        }
        StatusBar2->SetSimpleText(QString::fromStdString(flow.Summary()));
    });
}

void TFormMain::SaveAllNamed(const std::filesystem::path& folder) {
    TSaveNamedFlow flow(
        CurrentInput(), folder, [](std::span<const std::uint8_t> bytes) { return QtThumbDecoder().Decodes(bytes); },
        ReportPathResolver());
    {
        TLongJob::TOptions progress;
        progress.Bar = ProgressBar1;
        progress.Label = lblProgress;
        progress.CancelButton = btnCancel;
        progress.StartText = QString::fromUtf8(TSaveNamedFlow::Phase);
        progress.OnEnd = [this] { PageControl1->setCurrentIndex(FComeBackTo); };
        TLongJob job = StartLongJob(std::move(progress));
        ProgressBar1->setRange(0, 0); // the records are counted as the cache is read
        // The walk and the writes run beside the window; "Abbruch" saves no further record.
        job.RunBeside([&flow](TJob& core) { flow.Run(core); });
        job.Cancelled(); // passes "Abbruch" on to the core job
        StatusBar2->SetSimpleText(QString::fromStdString(flow.Summary(job.Core())));
    }
    if (const auto problem = flow.Problem())
        ShowUiMessage(this, *problem);
}

// Start folder for both the save-all and the report picker; FSaveTargets decides it, given the
// user's Documents folder.
QString TFormMain::SavePickerStart() const {
    return ToQString(
        FSaveTargets.PickerStart(ToPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))));
}

bool TFormMain::ConfirmSaveFolder(const QString& folder) {
    // Inside an image, the image is the evidence whose folder asks first.
    FSaveTargets.SetEvidence(
        EvidenceFileOf(FImageCatalog.get(), ToPath(FCurrentThumbDBFile), FCurrentThumbDBFile.toStdString()),
        ToPath(SearchIndexFile()));
    const std::optional<TUiMessage> question = FSaveTargets.Question(ToPath(folder));
    if (question && !ShowUiMessage(this, *question))
        return false;
    FSaveTargets.Accept(ToPath(folder), question.has_value());
    return true;
}

// Cancelling the dialog leaves the path in the edit field as it was.
void TFormMain::ChooseStorePath() {
    if (FileOpenDialog1.Execute(this))
        edtPathToStore->setText(IncludeTrailingPathDelimiter(FileOpenDialog1.FileName));
}

void TFormMain::edtPathToStoreClick() { ChooseStorePath(); }

void TFormMain::miSaveImageClick() {
    RunReported(this, [this] {
        // The tile list's context popup put the entry number here. It may stem from a database
        // opened earlier, hence the range check.
        const int index = PopupMenu1->Tag;
        if (!CurrentThumbsDB || index < 0 || index >= CurrentThumbsDB->NumThumbs())
            return;
        if (!isExistingFolder(edtPathToStore->text()))
            ChooseStorePath();
        // Read again, since the picker may have changed it. If the picker was cancelled, the field
        // still names no existing folder and nothing is saved.
        const QString folder = edtPathToStore->text();
        if (!isExistingFolder(folder) || !ConfirmSaveFolder(folder))
            return;
        ShowUiMessage(this, SaveOneImage(*CurrentThumbsDB, index, ToPath(folder), QtThumbDecoder()));
    });
}

} // namespace orv
