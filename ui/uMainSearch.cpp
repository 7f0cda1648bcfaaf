// The Windows Search index in the window: found beside the open database or picked with
// "Suchindex wählen...", read beside the window, and joined with the open database so the
// tiles and the report carry each thumbnail's original path.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "SearchPaths.h"

#include "UiPaths.h"
#include "uMain.h"
#include "uMainLoops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    miSearchIndex = pmMain->addAction(QStringLiteral("Suchindex wählen..."));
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
    if (!FSearchIndex)
        return {};
    return [index = FSearchIndex](report::TFileReport& r) { search::ResolvePaths(r, *index); };
}

void TFormMain::PrepareSearchPaths() {
    FEntryPaths.clear();
    if (!CurrentThumbsDB)
        return;
    const QString folder = folderOf(FCurrentThumbDBFile);
    auto task = std::make_shared<TSearchTask>();
    task->cacheFile = ToPath(FCurrentThumbDBFile);
    task->cacheGiven = FCurrentThumbDBFile.toStdString();
    if (folder != FSearchIndexFolder) {
        FSearchIndex.reset();
        FSearchIndexFile.clear();
        FSearchIndexFolder = folder;
        const auto found = search::FindSearchIndexIn(ToPath(folder));
        if (!found)
            return;
        task->indexFile = *found;
    } else if (FSearchIndex) {
        task->index = FSearchIndex;
    } else {
        return; // none there, or it could not be read
    }

    bool finished = false;
    {
        TLongJob::TOptions progress;
        progress.Bar = pbLoad;
        progress.Label = lblLoad;
        progress.CancelButton = btnCancel2;
        progress.StartText = task->indexFile.empty() ? QStringLiteral("Suchindex: Pfade werden zugeordnet ...")
                                                     : QStringLiteral("Suchindex wird gelesen ...");
        progress.ResetBarAtEnd = true;
        TLongJob job = StartLongJob(std::move(progress));
        finished = runBeside(task, job, pbLoad, FAbandonedSearchTasks);
    }
    if (!finished) {
        if (!task->indexFile.empty())
            FSearchIndexFolder.clear(); // not read: the next database of the folder tries again
        return;
    }
    if (!task->why.empty()) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Suchindex"),
                       QStringLiteral("Der Suchindex im Ordner der Datenbank kann nicht verwendet werden:\n") +
                           QString::fromStdString(task->why) + u'\n' + ToQString(task->indexFile));
        return;
    }
    if (!task->indexFile.empty()) {
        FSearchIndex = task->index;
        FSearchIndexFile = ToQString(task->indexFile);
    }
    for (const auto& [entry, path] : task->entryPaths)
        FEntryPaths.emplace(entry, QString::fromStdString(path));
}

void TFormMain::miSearchIndexClick() {
    if (LoopRunning() || !CurrentThumbsDB)
        return;
    RunReported(this, [this] {
        // A dialog of its own: the database dialog keeps its filter and title.
        TOpenDialog dialog;
        dialog.Title = QStringLiteral("Suchindex wählen");
        dialog.Filter = QStringLiteral("Windows-Suchindex|Windows.db;Windows.edb|Alle Dateien (*.*)|*.*");
        dialog.InitialDir = folderOf(FCurrentThumbDBFile);
        if (!dialog.Execute(this))
            return;
        const QString file = QDir::toNativeSeparators(QFileInfo(dialog.FileName).absoluteFilePath());
        auto task = std::make_shared<TSearchTask>();
        task->indexFile = ToPath(file);
        task->cacheFile = ToPath(FCurrentThumbDBFile);
        task->cacheGiven = FCurrentThumbDBFile.toStdString();

        // On the tile page, where the paths appear.
        const int comeBackTo = PageControl1->currentIndex();
        PageControl1->setCurrentWidget(TabSheet2);
        bool finished = false;
        {
            TLongJob::TOptions progress;
            progress.Bar = ProgressBar1;
            progress.Label = lblProgress;
            progress.CancelButton = btnCancel;
            progress.StartText = QStringLiteral("Suchindex wird gelesen ...");
            TLongJob job = StartLongJob(std::move(progress));
            miSearchIndex->setEnabled(false);
            finished = runBeside(task, job, ProgressBar1, FAbandonedSearchTasks);
        }
        UpdateSearchIndexAction();
        if (!finished || !task->why.empty()) {
            PageControl1->setCurrentIndex(comeBackTo);
            if (finished)
                ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("Suchindex wählen"),
                               QStringLiteral("Der Suchindex kann nicht verwendet werden:\n") +
                                   QString::fromStdString(task->why) + u'\n' + file);
            return; // the index in use so far stays
        }
        FSearchIndex = task->index;
        FSearchIndexFile = file;
        FSearchIndexFolder = folderOf(FCurrentThumbDBFile);
        FEntryPaths.clear();
        for (const auto& [entry, path] : task->entryPaths)
            FEntryPaths.emplace(entry, QString::fromStdString(path));
        RefreshTilePaths();
        if (FEntryPaths.empty())
            ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Suchindex wählen"),
                           QStringLiteral("Der Suchindex kennt keines der Bilder dieser Datenbank."));
    });
}

} // namespace orv
