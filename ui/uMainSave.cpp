// Saving thumbnails: one into the standard folder, or all into a chosen folder, both
// through the one export path (the stored bytes of each decodable entry, never
// replacing a file).
#include "UiPaths.h"
#include "uMain.h"
#include "uMainLoops.h"

#include "ExportPool.h"
#include "FileIO.h"
#include "ThumbDecoders.h"

#include <QDir>

#include <optional>

namespace orv {

void TFormMain::btnSaveAllClick(TButton* Sender) {
    if (LoopRunning())
        return; // one long loop at a time
    RunReported(this, [this, Sender] {
        FCancel = false;
        FileOpenDialog1.Title = QStringLiteral("Ziel für Bilder");
        if (!FileOpenDialog1.Execute(this))
            return;
        const std::filesystem::path folder = ToPath(FileOpenDialog1.FileName);
        if (!ConfirmSaveFolder(FileOpenDialog1.FileName))
            return;
        FComeBackTo = Sender ? Sender->Tag : 2;
        PageControl1->setCurrentIndex(2);
        const std::int32_t count = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
        TLongJob::TOptions progress;
        progress.Bar = ProgressBar1;
        progress.Label = lblProgress;
        progress.CancelButton = btnCancel;
        progress.Maximum = 100;
        progress.LabelFormat = QStringLiteral("Bild %1 von ") + QString::number(count);
        progress.StartText = progress.LabelFormat.arg(0);
        progress.OnEnd = [this] { PageControl1->setCurrentIndex(FComeBackTo); };
        TLongJob job = StartLongJob(std::move(progress));
        // The workers check the images on every core; this thread writes them in entry order.
        const TExportPolicy policy;
        std::optional<TExportPool> pool;
        if (count > 0)
            pool.emplace(*CurrentThumbsDB, count, policy, QtThumbDecoder());
        for (std::int32_t i = 0; i < count; ++i) {
            WriteExport(pool->Next(), folder, policy);
            job.Step(ProgressPercent(i, count), i, i + 1 == count);
            if (job.Cancelled())
                break;
        }
    });
}

bool TFormMain::ConfirmSaveFolder(const QString& folder) {
    const QString key = QDir::cleanPath(folder);
    if (!FolderOpenToOthers(ToPath(folder)) || FOpenFoldersConfirmed.contains(key))
        return true;
    const QString text =
        QStringLiteral("Andere Benutzer dürfen im Ordner\n%1\nschreiben, und er gehört nicht Ihnen oder hat kein "
                       "Sticky-Bit. Sie könnten die gespeicherten Bilder löschen oder austauschen.\n\n"
                       "Trotzdem in diesem Ordner speichern?")
            .arg(QDir::toNativeSeparators(key));
    if (!AskWarningBox(this, QStringLiteral("Miniaturansicht"), text))
        return false;
    FOpenFoldersConfirmed.append(key);
    return true;
}

void TFormMain::ChooseStorePath() {
    if (FileOpenDialog1.Execute(this))
        edtPathToStore->setText(IncludeTrailingPathDelimiter(FileOpenDialog1.FileName));
}

void TFormMain::edtPathToStoreClick() { ChooseStorePath(); }

void TFormMain::miSaveImageClick() {
    RunReported(this, [this] {
        const int index = PopupMenu1->Tag;
        if (!CurrentThumbsDB || index < 0 || index >= CurrentThumbsDB->NumThumbs())
            return;
        if (!isExistingFolder(edtPathToStore->text()))
            ChooseStorePath();
        const QString folder = edtPathToStore->text();
        if (!isExistingFolder(folder) || !ConfirmSaveFolder(folder))
            return;
        // Success is what was written, not whatever file happens to bear the name.
        const auto written = ExportThumb(*CurrentThumbsDB, index, ToPath(folder), TExportPolicy{}, QtThumbDecoder());
        const QString saved = written ? ToQString(*written) : QString();
        if (!saved.isEmpty())
            ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Miniaturansicht"),
                           QStringLiteral("Das Bild wurde als %1 gesichert").arg(saved));
        else
            ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("Miniaturansicht"),
                           QStringLiteral("Das Bild konnte nicht gesichert werden"));
    });
}

} // namespace orv
