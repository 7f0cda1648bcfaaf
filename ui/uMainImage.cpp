// "Abbild öffnen...": a disk image's caches on the page "Auswahl Datenbanken", each user's
// with a user column, found beside the window with progress and "Abbruch"; a row opens
// like a file, read in place through the image, with its volume's search index.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "ImageCatalog.h"
#include "UiTexts.h"

#include "UiPaths.h"
#include "uMain.h"
#include "uMainLoops.h"

#include <QFileInfo>
#include <QHeaderView>

#include <chrono>
#include <future>

namespace orv {

void TFormMain::CreateImageAction() {
    miOpenImage = new QAction(Tx(texts::MenuOpenImage), this);
    miOpenImage->setObjectName(QStringLiteral("miOpenImage"));
    pmMain->insertAction(miSaveReport, miOpenImage);
    connect(miOpenImage, &QAction::triggered, this, &TFormMain::miOpenImageClick);
}

void TFormMain::miOpenImageClick() {
    if (LoopRunning())
        return;
    RunReported(this, [this] {
        TOpenDialog dialog;
        dialog.Title = Tx(texts::OpenImageTitle);
        dialog.Filter = QString::fromUtf8(ImageFilter);
        dialog.InitialDir = FThumbCacheDirectory;
        if (!dialog.Execute(this))
            return;
        OpenImage(QFileInfo(dialog.FileName).absoluteFilePath());
    });
}

void TFormMain::OpenImage(const QString& file) {
    std::erase_if(FAbandonedSearchTasks, [](const std::future<void>& f) {
        return !f.valid() || f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    struct TScan {
        std::unique_ptr<TImageCatalog> catalog;
        std::string why;
    };
    auto scan = std::make_shared<TScan>();
    bool finished = false;
    {
        TLongJob::TOptions progress;
        progress.Bar = pbLoad;
        progress.Label = lblLoad;
        progress.CancelButton = btnCancel2;
        progress.StartText = QString::fromUtf8(ImageScanText);
        progress.ResetBarAtEnd = true;
        TLongJob job = StartLongJob(std::move(progress));
        pbLoad->setRange(0, 0); // the walk does not know how much there is
        auto core = job.SharedCore();
        auto done = std::async(std::launch::async, [scan, core, path = ToPath(file), given = file.toStdString()] {
            scan->catalog = TImageCatalog::Open(path, given, scan->why, core.get());
        });
        // A walk of the file table cannot be interrupted: "Abbruch" stops the waiting, and
        // the walk ends among the abandoned ones.
        finished = job.Await(
            [&](std::chrono::milliseconds ms) { return done.wait_for(ms) == std::future_status::ready; }, true);
        if (finished)
            done.get();
        else
            FAbandonedSearchTasks.push_back(std::move(done));
    }
    if (!finished)
        return;
    if (!scan->catalog) {
        ShowUiMessage(this, ImageUnreadableMessage(scan->why, file.toStdString()));
        return;
    }
    FImageCatalog = std::shared_ptr<TImageCatalog>(std::move(scan->catalog));
    ShowImageRows();
    PageControl1->setCurrentWidget(TabSheet1);
}

void TFormMain::ShowImageRows() {
    lvThumbDBs->ClearItems();
    lvThumbDBs->setColumnCount(5);
    lvThumbDBs->setHorizontalHeaderLabels({QStringLiteral("#"), Tx(texts::ListColumnName),
                                           Tx(texts::ListColumnDescription), Tx(texts::ListColumnSize),
                                           Tx(texts::ListColumnUser)});
    lvThumbDBs->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    FListAddresses.clear();
    for (const TImageCacheRow& row : FImageCatalog->Rows()) {
        lvThumbDBs->AddItem({QString::fromStdString(row.Number), QString::fromStdString(row.Name),
                             QString::fromStdString(row.Description), QString::fromStdString(row.Size),
                             QString::fromStdString(row.User)});
        FListAddresses.push_back(QString::fromStdString(row.Address));
    }
    lblLoad->setText(QString::fromStdString(FImageCatalog->Summary()));
    lblLoad->setToolTip(QString::fromStdString(FImageCatalog->Given()));
    lblLoad->show();
}

std::optional<report::TInput> TFormMain::ImageInput(const QString& address) const {
    return FImageCatalog ? FImageCatalog->Input(address.toStdString()) : std::nullopt;
}

report::TInput TFormMain::CurrentInput() const {
    return InputOf(FImageCatalog.get(), ToPath(FCurrentThumbDBFile), FCurrentThumbDBFile.toStdString());
}

} // namespace orv
