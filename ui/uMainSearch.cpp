// The Windows Search index in the window: found beside the open database or picked with
// "Suchindex wählen...", read beside the window, and joined with the open database so the
// tiles and the report carry each thumbnail's original path.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "SearchPaths.h"
#include "UiTexts.h"

#include "ImageCatalog.h"

#include "ReportPaths.h"

#include "UiPaths.h"
#include "VclControls.h"
#include "uMain.h"
#include "uMainLoops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <chrono>

namespace orv {

namespace {

QString folderOf(const QString& file) { return QDir::cleanPath(QFileInfo(file).absolutePath()); }

// Runs the task beside the window, which keeps answering, with the job's progress on the
// controls. False when "Abbruch" (or a request to open or close) ended the wait; the task,
// told so through the job, stops between rows, but one step of a reader's library cannot
// be interrupted: it finishes into abandoned.
bool runBeside(const std::shared_ptr<TSearchTask>& task, TLongJob& job, QProgressBar* bar,
               std::vector<std::future<void>>& abandoned) {
    std::erase_if(abandoned, [](const std::future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    bar->setRange(0, 0); // busy until the reader knows how much there is
    task->job = job.SharedCore();
    auto done = std::async(std::launch::async, [task] { task->Run(); });
    if (!job.Await([&](std::chrono::milliseconds ms) { return done.wait_for(ms) == std::future_status::ready; },
                   true)) {
        abandoned.push_back(std::move(done));
        return false;
    }
    done.get();
    return true;
}

} // namespace

void TFormMain::CreateSearchIndexAction() {
    miSearchIndex = pmMain->addAction(Tx(texts::MenuSearchIndex));
    miSearchIndex->setObjectName(QStringLiteral("miSearchIndex"));
    miSearchIndex->setEnabled(false); // no database yet
    connect(miSearchIndex, &QAction::triggered, this, &TFormMain::miSearchIndexClick);
    connect(pmMain, &QMenu::aboutToShow, this, &TFormMain::UpdateSearchIndexAction);
}

void TFormMain::UpdateSearchIndexAction() {
    if (miSearchIndex)
        miSearchIndex->setEnabled(CurrentThumbsDB != nullptr && !LoopRunning());
}

std::function<void(report::TFileReport&)> TFormMain::ReportPathResolver() const {
    if (!FSearchIndexState || !FSearchIndexState->Index())
        return {};
    return [index = FSearchIndexState->Index()](report::TFileReport& r) { search::ResolvePaths(r, *index); };
}

std::optional<report::TSearchIndexUse> TFormMain::SearchIndexUse() const {
    return FSearchIndexState ? FSearchIndexState->Use() : std::nullopt;
}

std::function<std::string(const std::filesystem::path&)> TFormMain::ReportFileSha256() const {
    return [](const std::filesystem::path& file) { return search::IndexFileSha256(file); };
}

QString TFormMain::SearchIndexFile() const {
    return FSearchIndexState ? ToQString(FSearchIndexState->IndexFile()) : QString();
}

void TFormMain::ShowSearchIndexStatus() {
    const std::string text =
        CurrentThumbsDB && FSearchIndexState ? FSearchIndexState->StatusText(CurrentThumbsDB->NumThumbs()) : "";
    lblSearchIndex->setText(QString::fromStdString(text));
    if (lblSearchIndex->isHidden() != text.empty()) {
        lblSearchIndex->setHidden(text.empty());
        static_cast<TDesignPanel*>(TabSheet2)->Relayout();
    }
}

void TFormMain::PrepareSearchPaths() {
    FEntryPaths.clear();
    if (!CurrentThumbsDB)
        return;
    if (!FSearchIndexState)
        FSearchIndexState = std::make_shared<TSearchIndexState>();
    const auto task = SearchTaskOf(*FSearchIndexState, FImageCatalog.get(), ToPath(FCurrentThumbDBFile),
                                   FCurrentThumbDBFile.toStdString());
    if (const auto dropped = FSearchIndexState->TakeDroppedNotice())
        ShowUiMessage(this, *dropped);
    if (!task)
        return;
    bool finished = false;
    {
        TLongJob::TOptions progress;
        progress.Bar = pbLoad;
        progress.Label = lblLoad;
        progress.CancelButton = btnCancel2;
        progress.StartText =
            QString::fromUtf8(task->indexFile.empty() ? TSearchIndexState::JoinText : TSearchIndexState::ReadText);
        progress.ResetBarAtEnd = true;
        TLongJob job = StartLongJob(std::move(progress));
        finished = runBeside(task, job, pbLoad, FAbandonedSearchTasks);
    }
    if (const auto message = FSearchIndexState->DatabaseTaskEnded(*task, finished)) {
        ShowUiMessage(this, *message);
        return;
    }
    if (!finished)
        return;
    for (const auto& [entry, path] : task->entryPaths)
        FEntryPaths.emplace(entry, QString::fromStdString(path));
}

void TFormMain::miSearchIndexClick() {
    if (LoopRunning() || !CurrentThumbsDB)
        return;
    RunReported(this, [this] {
        // A dialog of its own: the database dialog keeps its filter and title.
        TOpenDialog dialog;
        dialog.Title = Tx(texts::SearchIndexTitle);
        dialog.Filter = Tx(texts::SearchIndexFilter);
        dialog.InitialDir = folderOf(FCurrentThumbDBFile);
        if (!dialog.Execute(this))
            return;
        const QString file = QDir::toNativeSeparators(QFileInfo(dialog.FileName).absoluteFilePath());
        if (!FSearchIndexState)
            FSearchIndexState = std::make_shared<TSearchIndexState>();
        const auto task = TSearchIndexState::TaskForPicked(ToPath(file), ToPath(FCurrentThumbDBFile),
                                                           FCurrentThumbDBFile.toStdString());

        // On the tile page, where the paths appear.
        const int comeBackTo = PageControl1->currentIndex();
        PageControl1->setCurrentWidget(TabSheet2);
        bool finished = false;
        {
            TLongJob::TOptions progress;
            progress.Bar = ProgressBar1;
            progress.Label = lblProgress;
            progress.CancelButton = btnCancel;
            progress.StartText = QString::fromUtf8(TSearchIndexState::ReadText);
            TLongJob job = StartLongJob(std::move(progress));
            miSearchIndex->setEnabled(false);
            finished = runBeside(task, job, ProgressBar1, FAbandonedSearchTasks);
        }
        UpdateSearchIndexAction();
        std::optional<TUiMessage> message;
        if (!FSearchIndexState->PickedTaskEnded(*task, finished, message)) {
            PageControl1->setCurrentIndex(comeBackTo);
            if (message)
                ShowUiMessage(this, *message);
            return; // the index in use so far stays
        }
        FEntryPaths.clear();
        for (const auto& [entry, path] : task->entryPaths)
            FEntryPaths.emplace(entry, QString::fromStdString(path));
        RefreshTilePaths();
        ShowSearchIndexStatus();
        StartRecords(); // the records' paths come from the index now in use
        if (message)
            ShowUiMessage(this, *message);
    });
}

} // namespace orv
