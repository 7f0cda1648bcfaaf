// Saving thumbnails: one into the standard folder, or all into a chosen folder. A saved
// file holds exactly the bytes stored in the cache and never replaces an existing file.
#include "uMain.h"
#include "uMainLoops.h"
#include "UiPaths.h"

#include "ThumbGraphics.h"
#include "FileIO.h"
#include "VLBaseUtils.h"

#include <span>
#include <system_error>

namespace orv {

namespace {

// Writes the stored bytes under folder + 12 random letters and digits + the kind's
// extension; a name that is taken is drawn again. Returns the path written.
std::filesystem::path saveUnderRandomName(std::span<const std::uint8_t> data, const std::filesystem::path& folder) {
    const std::u16string ext = ThumbKindExtension(ThumbKindOf(data));
    for (int attempt = 0;; ++attempt) {
        // The name is plain ASCII: appending it as such spares a text conversion per image.
        std::string name;
        for (const char16_t ch : RandomAlphaNumString(12) + ext)
            name += static_cast<char>(ch);
        const std::filesystem::path path = folder / name;
        try {
            WriteNewFile(path, data.data(), data.size());
            return path;
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::file_exists || attempt >= 100)
                throw;
        }
    }
}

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
        TThumbDataReader reader(*CurrentThumbsDB);
        for (std::int32_t i = 0; i < count; ++i) {
            // Well-formed images only, checked without decoding their pixels: a full
            // decode of every entry would take ten times as long as the saving.
            if (const auto stored = reader.Read(i); stored && ThumbDataWellFormed(*stored))
                saveUnderRandomName(*stored, folder);
            job.Step(ProgressPercent(i, count), i, i + 1 == count);
            if (job.Cancelled())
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
        std::u16string name;
        const auto graphic = GetThumbGraphic(*CurrentThumbsDB, index, name);
        // Success is what was written, not whatever file happens to bear the name.
        const QString saved = graphic ? ToQString(saveUnderRandomName(graphic->Data(), ToPath(folder))) : QString();
        if (!saved.isEmpty())
            ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Miniaturansicht"),
                           QStringLiteral("Das Bild wurde als %1 gesichert").arg(saved));
        else
            ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("Miniaturansicht"),
                           QStringLiteral("Das Bild konnte nicht gesichert werden"));
    });
}

} // namespace orv
