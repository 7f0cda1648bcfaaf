// Saving thumbnails: one into the standard folder, or all into a chosen folder, both
// through the one export path (the stored bytes of each decodable entry, never
// replacing a file).
#include "uMain.h"
#include "uMainLoops.h"
#include "UiPaths.h"

#include "ExportPool.h"
#include "ThumbDecoders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <optional>

namespace orv {

namespace {

constexpr qint64 EventInterval = 25; // ms

bool isExistingFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

} // namespace

void TFormMain::btnSaveAllClick(TButton* Sender) {
    if (LoopRunning())
        return; // one long loop at a time
    RunReported(this, [this, Sender] {
        FCancel = false;
        FileOpenDialog1.Title = QStringLiteral("Ziel für Bilder");
        if (!FileOpenDialog1.Execute(this))
            return;
        const std::filesystem::path folder = ToPath(FileOpenDialog1.FileName);
        TLongLoopScope loop(*this);
        FComeBackTo = Sender ? Sender->Tag : 2;
        PageControl1->setCurrentIndex(2);
        const std::int32_t count = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
        ProgressBar1->setMaximum(100);
        ProgressBar1->setValue(0);
        ProgressBar1->show();
        const QString format = QStringLiteral("Bild %1 von ") + QString::number(count);
        lblProgress->setText(format.arg(0));
        lblProgress->show();
        btnCancel->show();
        TFinally restore([this] {
            ProgressBar1->hide();
            lblProgress->clear();
            lblProgress->hide();
            btnCancel->hide();
            PageControl1->setCurrentIndex(FComeBackTo);
        });
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        // The workers check the images on every core; this thread writes them in entry order.
        const TExportPolicy policy;
        std::optional<TExportPool> pool;
        if (count > 0)
            pool.emplace(*CurrentThumbsDB, count, policy, QtThumbDecoder());
        for (std::int32_t i = 0; i < count; ++i) {
            WriteExport(pool->Next(), folder, policy);
            // The window catches up every few hundredths of a second; doing it for each
            // small image would cost more than writing the image. The label follows the
            // bar whenever it moves, so the two never disagree.
            const int percent = ProgressPercent(i, count);
            const bool catchUp = sinceEvents.elapsed() >= EventInterval || i + 1 == count;
            if (catchUp || percent != ProgressBar1->value())
                lblProgress->setText(format.arg(i));
            ProgressBar1->setValue(percent);
            if (catchUp) {
                QCoreApplication::processEvents();
                sinceEvents.restart();
            }
            if (FCancel)
                break;
        }
    });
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
        if (!isExistingFolder(folder))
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
