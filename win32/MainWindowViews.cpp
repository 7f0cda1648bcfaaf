// The database list, opening a database, the two views, and saving: each asks window/
// for what to show and do, and runs its long work beside the window.
#include "MainWindow.h"

#include "BenchLog.h"

#include "Dialogs.h"
#include "Ids.h"
#include "Text.h"

#include "WindowTexts.h"

#include "CliDecoder.h"
#include "DatabaseList.h"
#include "DatabaseOpening.h"
#include "ImageCatalog.h"
#include "Paging.h"
#include "RecordsView.h"
#include "SaveFlows.h"
#include "SearchPaths.h"

#include "VLBaseUtils.h"

#include <shlobj.h>

#include <algorithm>
#include <utility>

namespace orv::win {

namespace {

constexpr UINT_PTR JobTimer = 1;
// 4 * 1,048,576 = 4,194,304 bytes: once the pictures gathered by the browser's worker reach this
// size, they are handed to the window.
constexpr std::size_t FillBatchBytes = 4u << 20;

// "%1" of the layer's formats filled with a number.
std::wstring filled(const std::string& format, std::int64_t n) {
    std::wstring f = Wide(format);
    const auto at = f.find(L"%1");
    // A text without "%1" is returned unchanged.
    if (at != std::wstring::npos)
        f.replace(at, 2, std::to_wstring(n));
    return f;
}

// The error code keeps is_directory from throwing; a path that cannot be examined counts as no
// folder. isFile works the same way.
bool isFolder(const std::wstring& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(PathOf(path), ec);
}

bool isFile(const std::wstring& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(PathOf(path), ec);
}

} // namespace

// ---- database list ---------------------------------------------------------------------------

void TMainWindow::FillThumbDBList() {
    if (NeedsCacheFolder(PathOf(FThumbCacheDirectory))) {
        FPickerTitle = Wide(std::string_view(CacheFolderPickerTitle));
        if (auto folder = PickFolder(Hwnd, FPickerTitle, {}))
            FThumbCacheDirectory = *folder;
    }
    // Checked a second time because the picker may have been cancelled or a folder without caches
    // chosen. The list then keeps what it shows.
    if (NeedsCacheFolder(PathOf(FThumbCacheDirectory)))
        return;
    lvThumbDBs.Clear();
    // Addresses are present only while the list shows an image's rows. Clearing them sends
    // openThumbDBRow back to building paths from the folder, and the image's extra column, number
    // 4, goes as well.
    if (!FListAddresses.empty()) {
        // A folder again after an image: the list's own four columns.
        FListAddresses.clear();
        ListView_DeleteColumn(lvThumbDBs.Hwnd, 4);
    }
    ::SendMessageW(lvThumbDBs.Hwnd, WM_SETREDRAW, FALSE, 0);
    for (const TThumbDBRow& row : ThumbDBRows(PathOf(FThumbCacheDirectory)))
        lvThumbDBs.AddRow({Wide(row.Number), Wide(row.Name), Wide(row.Description), Wide(row.Size)});
    for (int c = 1; c < 4; ++c)
        lvThumbDBs.FitColumn(c);
    ::SendMessageW(lvThumbDBs.Hwnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(lvThumbDBs.Hwnd, nullptr, TRUE);
}

void TMainWindow::openThumbDBRow(int row) {
    if (row < 0)
        return;
    // Rows of a disk image carry an address, found by the row's number. Folder rows have none and
    // are joined from the folder and the name in column 1.
    if (static_cast<std::size_t>(row) < FListAddresses.size())
        return OpenThumbDB(FListAddresses[static_cast<std::size_t>(row)]);
    const std::wstring path = FThumbCacheDirectory + lvThumbDBs.Cell(row, 1);
    // A file that has disappeared since the list was filled is passed over without a message.
    if (isFile(path))
        OpenThumbDB(path);
}

void TMainWindow::Button1Click() {
    if (auto file = PickFile(Hwnd, FiltersOf(texts::DatabaseFilter), FThumbCacheDirectory, L"db"))
        OpenThumbDB(*file);
}

// Takes a name from outside, possibly a relative one. If it cannot be made absolute it is used as
// given, and the check below reports what is wrong with it.
void TMainWindow::OpenNamedFile(const std::wstring& given) {
    std::error_code ec;
    std::wstring file = std::filesystem::absolute(PathOf(given), ec).wstring();
    if (ec)
        file = given;
    if (const auto problem = NamedFileProblem(PathOf(file), Utf8(file))) {
        ShowUiMessage(Hwnd, *problem);
        return;
    }
    OpenThumbDB(file);
}

void TMainWindow::ShowStatus(const std::string& database, const std::string& count) {
    StatusBar1.SetPanelText(0, Wide(database));
    StatusBar1.SetPanelText(1, Wide(count));
    FitStatusBar();
}

// Both positions go back to 0, so the next page of tiles and the next fill begin with the first
// entry. The buttons stay off until the new database has something for them.
void TMainWindow::ClearViews() {
    AdvSmoothImageListBox1.Clear();
    AdvSmoothTileList1.Clear();
    StatusBar2.SetPanelText(0, L"");
    FCurrentTileIndex = 0;
    FCurrentImageListIndex = 0;
    for (TCtrl* b : std::initializer_list<TCtrl*>{&btnBack, &btnForward, &btnSaveAll, &btnSaveAll2, &btnRefresh})
        b->SetEnabled(false);
}

void TMainWindow::OpenThumbDB(const std::wstring& fileName) {
    BenchMark("open");
    if (LoopRunning()) {
        // The running job reads the current database: stop it and open afterwards.
        FRunning->Job->Cancel();
        // JobEnded picks this up once the job is over. A further request in the meantime replaces
        // it, so the last one wins.
        FPendingOpen = fileName;
        return;
    }
    const std::string shown = Utf8(fileName);
    // Up to the refusal below nothing has been touched, so a name that is turned down leaves the
    // current database open.
    std::optional<TDatabaseCheck> named = CheckNamedDatabase(FImageCatalog.get(), PathOf(fileName), shown);
    if (!named)
        return;
    TDatabaseCheck& check = *named;
    if (check.Refusal) {
        ShowUiMessage(Hwnd, *check.Refusal);
        return;
    }
    StopRecords();           // they are the previous database's
    CurrentThumbsDB.reset(); // its temporary copy goes before the next one is made
    const TStatusTexts none = NoDatabaseStatus();
    ShowStatus(none.Database, none.Count);
    TOpenedDatabase opened = LoadThumbDatabase(std::move(check), shown);
    // decided before the database moves into the window
    const TAfterOpen after = AfterOpen(opened, cbNoAutoload.Checked());
    CurrentThumbsDB = std::move(opened.Db);
    // Left empty when the opening failed, so no later step works with a file that is not open.
    FCurrentThumbDBFile = CurrentThumbsDB ? fileName : std::wstring();
    ClearViews();
    ShowStatus(opened.Status.Database, opened.Status.Count);
    FHints.Set(StatusBar1.Hwnd, Wide(opened.Status.DatabaseHint));
    if (!after.Pictures) {
        // Views and buttons of the previous database would act on this one; its records
        // are what it has.
        StartRecords();
        if (after.RecordsPage)
            ShowPage(3);
        return;
    }
    // The search index of the database's folder first, so the tiles show its paths.
    PrepareSearchPaths([this, after] {
        // This part runs either at once or at the end of the index job, so it makes sure again
        // that a database is open.
        if (!CurrentThumbsDB)
            return;
        ShowTilePage(true);
        btnRefresh.SetEnabled(true);
        ShowPage(1);
        // The records are read after the fill, beside the window, not in the fill's way.
        FRecordsAfterFill = after.Fill;
        if (after.Fill)
            FillImageBrowser();
        // The fill starts no job when there is nothing to read or no fill is wanted, and then the
        // records start here. Otherwise the flag stays set and the end of the fill starts them.
        if (!FRecordsAfterFill || !LoopRunning()) {
            FRecordsAfterFill = false;
            StartRecords();
        }
    });
}

// ---- disk images ---------------------------------------------------------------------------------

void TMainWindow::miOpenImageClick() {
    if (LoopRunning())
        return;
    const auto file = PickFile(Hwnd, FiltersOf(ImageFilter), FThumbCacheDirectory, L"", Tx(texts::OpenImageTitle));
    if (!file)
        return;
    // Shared by the worker, which fills it, and the end callback, which reads it after the thread
    // has been joined; that is why it needs no lock.
    struct TScan {
        std::unique_ptr<TImageCatalog> catalog;
        std::string why;
    };
    auto scan = std::make_shared<TScan>();
    lblLoad.SetText(Tx(ImageScanText));
    pbLoad.SetBusy(true);
    StartJob([scan, path = PathOf(*file),
              given = Utf8(*file)](TJob& job) { scan->catalog = TImageCatalog::Open(path, given, scan->why, &job); },
             {},
             [this, scan, given = Utf8(*file)](TJob& job) {
                 pbLoad.SetBusy(false);
                 if (job.Cancelled())
                     return;
                 // After a cancel or a failed scan the function leaves here, and the previous
                 // image and its list stay in use.
                 if (!scan->catalog) {
                     ShowUiMessage(Hwnd, ImageUnreadableMessage(scan->why, given));
                     return;
                 }
                 // Set before ShowImageRows, which reads the rows and the summary from it.
                 FImageCatalog = std::shared_ptr<TImageCatalog>(std::move(scan->catalog));
                 ShowImageRows();
                 ShowPage(0);
             });
}

void TMainWindow::ShowImageRows() {
    lvThumbDBs.Clear();
    if (FListAddresses.empty())
        lvThumbDBs.AddColumn(Tx(texts::ListColumnUser), 120);
    FListAddresses.clear();
    // One address per row in the same order: openThumbDBRow uses the row's number as the index.
    for (const TImageCacheRow& row : FImageCatalog->Rows()) {
        lvThumbDBs.AddRow({Wide(row.Number), Wide(row.Name), Wide(row.Description), Wide(row.Size), Wide(row.User)});
        FListAddresses.push_back(Wide(row.Address));
    }
    for (int c = 1; c < 5; ++c)
        lvThumbDBs.FitColumn(c);
    StatusBar1.SetPanelText(0, Wide(FImageCatalog->Summary()));
    FitStatusBar();
}

// Without an open image there is no input to give, whatever the address.
std::optional<report::TInput> TMainWindow::ImageInput(const std::wstring& address) const {
    return FImageCatalog ? FImageCatalog->Input(Utf8(address)) : std::nullopt;
}

// Describes the open database for the records, the report and the named saving, whether it is a
// plain file or lies inside an image.
report::TInput TMainWindow::CurrentInput() const {
    return InputOf(FImageCatalog.get(), PathOf(FCurrentThumbDBFile), Utf8(FCurrentThumbDBFile));
}

// ---- search index ------------------------------------------------------------------------------

void TMainWindow::PrepareSearchPaths(std::function<void()> then) {
    // The paths of the previous database go first, since entry numbers repeat from one database to
    // the next and would bring up wrong paths. then is called in either case: at once without a
    // task, else at the end of the job, also after a cancel.
    FEntryPaths.clear();
    if (!FSearchIndexState)
        FSearchIndexState = std::make_shared<TSearchIndexState>();
    const auto task =
        SearchTaskOf(*FSearchIndexState, FImageCatalog.get(), PathOf(FCurrentThumbDBFile), Utf8(FCurrentThumbDBFile));
    if (const auto dropped = FSearchIndexState->TakeDroppedNotice())
        ShowUiMessage(Hwnd, *dropped);
    if (!task) {
        ShowSearchIndexStatus();
        then();
        return;
    }
    lblLoad.SetText(
        Wide(std::string_view(task->indexFile.empty() ? TSearchIndexState::JoinText : TSearchIndexState::ReadText)));
    pbLoad.SetBusy(true);
    StartJob(
        [task](TJob& job) {
            // The deleter does nothing because the job belongs to FRunning. The task may use this
            // pointer only while the job lives.
            task->job = std::shared_ptr<TJob>(&job, [](TJob*) {});
            task->Run();
        },
        {},
        [this, task, then = std::move(then)](TJob& job) {
            pbLoad.SetBusy(false);
            const bool finished = !job.Cancelled();
            // Paths are taken over only when there is no message and the task ran to its end;
            // after a cancel the tiles simply have none.
            if (const auto message = FSearchIndexState->DatabaseTaskEnded(*task, finished))
                ShowUiMessage(Hwnd, *message);
            else if (finished)
                for (const auto& [entry, path] : task->entryPaths)
                    FEntryPaths.emplace(entry, Wide(path));
            ShowSearchIndexStatus();
            then();
        });
}

// Lets the user name the index by hand. Unlike PrepareSearchPaths it keeps the paths in use until
// the new index has been accepted.
void TMainWindow::miSearchIndexClick() {
    if (LoopRunning() || !CurrentThumbsDB)
        return;
    const auto file = PickFile(Hwnd, FiltersOf(texts::SearchIndexFilter),
                               PathOf(FCurrentThumbDBFile).parent_path().wstring(), L"", Tx(texts::SearchIndexTitle));
    if (!file)
        return;
    if (!FSearchIndexState)
        FSearchIndexState = std::make_shared<TSearchIndexState>();
    const auto task =
        TSearchIndexState::TaskForPicked(PathOf(*file), PathOf(FCurrentThumbDBFile), Utf8(FCurrentThumbDBFile));
    // On the tile page, where the paths appear.
    const int comeBackTo = PageControl1.Current();
    ShowPage(2);
    FSaving = true;
    lblProgress.SetText(Tx(TSearchIndexState::ReadText));
    ProgressBar1.SetBusy(true);
    for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
        c->SetVisible(true);
    StartJob(
        [task](TJob& job) {
            task->job = std::shared_ptr<TJob>(&job, [](TJob*) {});
            task->Run();
        },
        {},
        [this, task, comeBackTo](TJob& job) {
            FSaving = false;
            ProgressBar1.SetBusy(false);
            for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
                c->SetVisible(false);
            lblProgress.SetText(L"");
            std::optional<TUiMessage> message;
            // The task's paths are taken over below only if the picked index was accepted;
            // otherwise the earlier page returns and the old paths stay.
            if (!FSearchIndexState->PickedTaskEnded(*task, !job.Cancelled(), message)) {
                ShowPage(comeBackTo);
                if (message)
                    ShowUiMessage(Hwnd, *message);
                return; // the index in use so far stays
            }
            FEntryPaths.clear();
            for (const auto& [entry, path] : task->entryPaths)
                FEntryPaths.emplace(entry, Wide(path));
            // The tiles on screen keep their pictures and only get new texts, looked up by the
            // entry number in their tag.
            for (int i = 0; i < AdvSmoothTileList1.TileCount(); ++i)
                AdvSmoothTileList1.SetTileText(i, TilePath(AdvSmoothTileList1.TileTag(i)));
            ShowSearchIndexStatus();
            StartRecords(); // the records' paths come from the index now in use
            if (message)
                ShowUiMessage(Hwnd, *message);
        });
}

void TMainWindow::ShowSearchIndexStatus() {
    const std::string text =
        CurrentThumbsDB && FSearchIndexState ? FSearchIndexState->StatusText(CurrentThumbsDB->NumThumbs()) : "";
    // An empty text hides the label, and the layout is worked out again because its visibility may
    // have changed.
    lblSearchIndex.SetText(Wide(text));
    lblSearchIndex.SetVisible(!text.empty() && PageControl1.Current() == 2);
    Layout();
}

// An entry without a known path gives an empty text, which is not an error.
std::wstring TMainWindow::TilePath(std::int32_t entry) const {
    const auto it = FEntryPaths.find(entry);
    return it == FEntryPaths.end() ? std::wstring() : it->second;
}

// ---- jobs beside the window ------------------------------------------------------------------------

void TMainWindow::StartJob(std::function<void(TJob&)> work, std::function<void()> onTick,
                           std::function<void(TJob&)> onEnd) {
    // Callers check LoopRunning first: replacing FRunning while its thread runs would destroy a
    // joinable std::thread and end the program. work runs on the new thread, onTick and onEnd on
    // the window's, so only those two may touch controls.
    FRunning = std::make_unique<TRunning>();
    FRunning->Job = std::make_shared<TJob>();
    FRunning->OnTick = std::move(onTick);
    FRunning->OnEnd = std::move(onEnd);
    SetBlocked(true);
    HWND window = Hwnd;
    // The thread holds the job itself through a shared pointer and takes the window only as a
    // handle, to which it posts its end.
    FRunning->Thread = std::thread([window, job = FRunning->Job, work = std::move(work)] {
        // COM is set up per thread. It is given back only if this call succeeded, as each success
        // needs exactly one CoUninitialize.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        try {
            work(*job);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is stored and
            // thrown again in JobEnded.
            job->Fail(std::current_exception()); // the job's first error, shown when it ends
        }
        if (SUCCEEDED(com))
            ::CoUninitialize();
        ::PostMessageW(window, WM_JOB_ENDED, 0, 0);
    });
    ::SetTimer(Hwnd, JobTimer, 50, nullptr);
}

// Closes a job on the window's thread in a fixed order: stop the timer, join, last tick, unblock,
// end callback, error report, and then whatever had to wait for the job.
void TMainWindow::JobEnded() {
    if (!FRunning)
        return;
    ::KillTimer(Hwnd, JobTimer);
    FRunning->Thread.join();
    if (FRunning->OnTick)
        FRunning->OnTick(); // the last progress
    // FRunning is empty from here on, so LoopRunning() is false and OnEnd can start another job,
    // while the ended one stays alive for the callback and the error report.
    const std::unique_ptr<TRunning> ended = std::move(FRunning);
    // Comes before OnEnd: button states set there last, and a job started there saves the real
    // states instead of the blocked ones.
    SetBlocked(false);
    if (ended->OnEnd)
        ended->OnEnd(*ended->Job); // may start the next job
    if (ended->Job->Failed()) {
        try {
            // Throwing the stored error again lets its type decide: a cancel is the user's wish
            // and stays silent, everything else is reported.
            ended->Job->Rethrow();
        } catch (const EJobCancelled&) {
        } catch (const std::exception& e) {
            ShowException(Hwnd, e); // the application's standard error report
        }
    }
    // If OnEnd has started another job, the close or open request waits for that one's end.
    if (LoopRunning())
        return;
    // A wish to close beats a database waiting to be opened, which is dropped.
    if (FbCloseRequested) {
        FbCloseRequested = false;
        FPendingOpen.reset();
        ::PostMessageW(Hwnd, WM_CLOSE, 0, 0);
        return;
    }
    if (FPendingOpen) {
        // Copied first, because reset destroys the string that OpenThumbDB needs.
        const std::wstring name = *FPendingOpen;
        FPendingOpen.reset();
        OpenThumbDB(name);
    }
}

// The calls come in pairs. A second call with true would save the disabled states, and the buttons
// would stay off afterwards.
void TMainWindow::SetBlocked(bool running) {
    // Each of these starts a job of its own, and one job runs at a time; each gets its own
    // state back at the end.
    TCtrl* blocked[] = {&btnRefresh, &btnBack, &btnForward, &btnSaveAll, &btnSaveAll2};
    // A button added to the list without a place for its state stops the build here.
    static_assert(std::size(blocked) == std::tuple_size_v<decltype(FBlockedStates)>);
    for (std::size_t i = 0; i < std::size(blocked); ++i) {
        if (running) {
            FBlockedStates[i] = blocked[i]->Enabled();
            blocked[i]->SetEnabled(false);
        } else {
            blocked[i]->SetEnabled(FBlockedStates[i]);
        }
    }
    // The loading controls belong to page 0 and appear only when that page is current; the other
    // pages have their own progress display.
    lblLoad.SetVisible(running && PageControl1.Current() == 0);
    pbLoad.SetVisible(running && PageControl1.Current() == 0);
    btnCancel2.SetVisible(running && PageControl1.Current() == 0);
    if (!running) {
        pbLoad.SetPos(0);
        lblLoad.SetText(L"");
    }
}

// ---- tile view -----------------------------------------------------------------------------------

void TMainWindow::ShowTilePage(bool Forward) {
    if (LoopRunning())
        return; // one long job at a time
    // Empty means there is no page in that direction, and everything stays as it is.
    const std::optional<std::int32_t> pageStart =
        TilePageStart(Forward, FCurrentTileIndex, AdvSmoothTileList1.TileCount());
    if (!pageStart)
        return;
    const std::int32_t start = *pageStart;
    std::int32_t consumed = 0;
    const std::int32_t count = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
    // If the start lies behind the last entry, the old tiles stay, but buttons and range are still
    // worked out again below.
    if (start < count) {
        // Four decodes at most: on the window's thread.
        AdvSmoothTileList1.Clear();
        std::int32_t i = start;
        // Counts entries, not tiles. With four per page and no data in entry 2, the page from 0
        // shows tiles 0, 1 and 3, consumed is 4 and the next page starts at 4. Counting tiles
        // instead would upset paging back.
        while (i < count && consumed < TilesPerPage) {
            if (auto bytes = CurrentThumbsDB->ReadThumbData(i))
                AdvSmoothTileList1.AddTile(i, std::move(*bytes), TilePath(i));
            ++consumed;
            ++i;
        }
        FCurrentTileIndex = i;
    }
    const TTilePageView view = TilePageView(start, consumed, count, FCurrentTileIndex, AdvSmoothTileList1.TileCount());
    btnForward.SetEnabled(view.Forward);
    btnBack.SetEnabled(view.Back);
    btnSaveAll.SetEnabled(view.SaveAll);
    btnSaveAll2.SetEnabled(view.SaveAll);
    StatusBar2.SetPanelText(0, Wide(view.RangeText()));
}

// ---- image browser ----------------------------------------------------------------------------------

void TMainWindow::FillImageBrowser() {
    if (LoopRunning())
        return; // one long job at a time: a request arriving meanwhile is ignored
    const std::int32_t count = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
    const std::optional<std::int32_t> start = BrowserFillStart(FCurrentImageListIndex, count);
    // Nothing left to fill, or no database: no job is started, which OpenThumbDB recognises by
    // LoopRunning().
    if (!start)
        return;
    AdvSmoothImageListBox1.Clear();
    BenchMark("fill-start");
    // Set before the job starts, so that its first tick already has a valid number to show.
    FFillIndex = *start;
    {
        // Whatever an earlier fill left behind must not end up among the new pictures.
        std::lock_guard lock(FFillMutex);
        FFillBatch.clear();
    }
    pbLoad.SetRange(count);
    const std::wstring format = Tx(texts::ReadingPicture) + std::to_wstring(count);
    // A bare pointer is enough because OpenThumbDB does not replace the database during a job; it
    // cancels the job and waits for its end.
    const TVLThumbsDB* db = CurrentThumbsDB.get();
    auto handOver = [this] {
        // The lock is held only for the swap. Appending happens outside it, so the worker is not
        // held up by the list.
        std::vector<TGridItem> batch;
        {
            std::lock_guard lock(FFillMutex);
            batch.swap(FFillBatch);
        }
        if (!batch.empty())
            AdvSmoothImageListBox1.Append(std::move(batch));
    };
    StartJob(
        [this, db, count, from = *start](TJob& job) {
            // The stored bytes of every entry, read beside the window and handed over in
            // batches; the browser decodes only what it shows.
            std::vector<TGridItem> batch;
            std::size_t bytes = 0;
            TThumbDataReader reader(*db, true);
            for (std::int32_t index = from; index < count && !job.Cancelled(); ++index) {
                // An entry without data gives no item but still counts as progress. Items are
                // added in rising entry order, which the search in tvRecordsSelect needs.
                if (auto data = reader.Stream(index)) {
                    bytes += data->size();
                    batch.push_back({std::move(*data), index});
                }
                FFillIndex = index + 1;
                // Hands over by size, by number or at the last entry. 600 small pictures go over
                // after 256, 512 and 600; large ones go sooner, so not too much memory waits here.
                if (bytes >= FillBatchBytes || batch.size() >= 256 || index + 1 == count) {
                    std::lock_guard lock(FFillMutex);
                    for (auto& item : batch)
                        FFillBatch.push_back(std::move(item));
                    batch.clear();
                    bytes = 0;
                }
            }
            // After a cancel the batch may still hold pictures. Stopped after 300 small ones, the
            // last 44 are handed over here.
            std::lock_guard lock(FFillMutex);
            for (auto& item : batch)
                FFillBatch.push_back(std::move(item));
        },
        [this, format, handOver] {
            // Read once, so the bar and the text show the same number even while the worker goes
            // on counting.
            const std::int32_t n = FFillIndex;
            pbLoad.SetPos(n);
            std::wstring text = format;
            text.replace(text.find(L"%1"), 2, std::to_wstring(n));
            lblLoad.SetText(text);
            StatusBar1.SetPanelText(1, text); // seen from every page
            FitStatusBar();
            handOver();
        },
        [this, count, handOver](TJob&) {
            handOver();
            BenchMark("fill-end");
            // Set only after the fill came through; after a cancel it shows a part.
            FCurrentImageListIndex = FFillIndex;
            StatusBar1.SetPanelText(1, Wide(ShownCountText(FCurrentImageListIndex, count)));
            FitStatusBar();
            // Reads and clears the flag in one step, so the records start once, after the fill or
            // its cancellation.
            if (std::exchange(FRecordsAfterFill, false))
                StartRecords();
        });
}

// ---- saving ----------------------------------------------------------------------------------------

std::wstring TMainWindow::SavePickerStart() const {
    PWSTR documents = nullptr;
    std::filesystem::path docs;
    // If the system names no documents folder, docs stays empty and PickerStart has to manage
    // without it.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)) && documents)
        docs = PathOf(documents);
    ::CoTaskMemFree(documents);
    return FSaveTargets.PickerStart(docs).wstring();
}

// Asked before anything is written. The evidence has to be set before the question, which depends
// on the database file and the index file in use.
bool TMainWindow::ConfirmSaveFolder(const std::wstring& folder) {
    // Inside an image, the image is the evidence whose folder asks first.
    FSaveTargets.SetEvidence(
        EvidenceFileOf(FImageCatalog.get(), PathOf(FCurrentThumbDBFile), Utf8(FCurrentThumbDBFile)),
        FSearchIndexState ? FSearchIndexState->IndexFile() : std::filesystem::path());
    const std::optional<TUiMessage> question = FSaveTargets.Question(PathOf(folder));
    if (question && !ShowUiMessage(Hwnd, *question))
        return false;
    // Reached only without a question or with a yes; the second value tells whether the user was
    // asked.
    FSaveTargets.Accept(PathOf(folder), question.has_value());
    return true;
}

void TMainWindow::ChooseStorePath() {
    if (auto folder = PickFolder(Hwnd, FPickerTitle, edtPathToStore.Text()))
        edtPathToStore.SetText(*folder);
}

// Works on the entry whose popup menu was opened. A tag outside the database's entries does
// nothing.
void TMainWindow::miSaveImageClick() {
    const int index = FPopupTag;
    if (!CurrentThumbsDB || index < 0 || index >= CurrentThumbsDB->NumThumbs())
        return;
    // The picker appears only if the field names no existing folder. The field is then read again,
    // since a cancelled picker leaves it as it was.
    if (!isFolder(edtPathToStore.Text()))
        ChooseStorePath();
    const std::wstring folder = edtPathToStore.Text();
    if (!isFolder(folder) || !ConfirmSaveFolder(folder))
        return;
    ShowUiMessage(Hwnd, SaveOneImage(*CurrentThumbsDB, index, PathOf(folder), cli::ThumbDecoder()));
}

// tag is the page to return to after saving.
void TMainWindow::btnSaveAllClick(int tag) {
    if (LoopRunning() || !CurrentThumbsDB)
        return; // one long job at a time
    FPickerTitle = Tx(texts::TargetForPictures);
    const auto chosen = PickFolder(Hwnd, FPickerTitle, SavePickerStart());
    if (!chosen || !ConfirmSaveFolder(*chosen))
        return;
    const std::filesystem::path folder = PathOf(*chosen);
    FComeBackTo = tag;
    ShowPage(2);
    // Named saving takes its own way, with its own job and no count.
    if (FEntryNames)
        return SaveAllNamed(folder);
    const std::int32_t count = CurrentThumbsDB->NumThumbs();
    const std::string format = TSaveAllFlow::ProgressFormat(count);
    ProgressBar1.SetRange(100);
    ProgressBar1.SetPos(0);
    lblProgress.SetText(filled(format, 0));
    FSaving = true;
    for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
        c->SetVisible(true);
    // The flow needs the job and is therefore created in the worker; this outer pointer lets the
    // end callback reach it. It stays empty if the creation failed, so the callback tests it.
    auto flow = std::make_shared<std::unique_ptr<TSaveAllFlow>>();
    // -1 means no step is done yet, and the tick then leaves the starting text alone.
    auto handled = std::make_shared<std::atomic<std::int32_t>>(-1);
    const TVLThumbsDB* db = CurrentThumbsDB.get();
    StartJob(
        [flow, handled, db, folder](TJob& job) {
            *flow = std::make_unique<TSaveAllFlow>(*db, folder, cli::ThumbDecoder(), job);
            // One step at a time, with the count published in between for the timer on the
            // window's thread.
            while ((*flow)->Step())
                *handled = (*flow)->Handled();
        },
        [this, handled, count, format] {
            const std::int32_t i = *handled;
            if (i < 0)
                return;
            ProgressBar1.SetPos(ProgressPercent(i, count));
            lblProgress.SetText(filled(format, i));
        },
        [this, flow](TJob&) {
            FSaving = false;
            for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
                c->SetVisible(false);
            lblProgress.SetText(L"");
            if (*flow)
                StatusBar2.SetPanelText(0, Wide((*flow)->Summary()));
            ShowPage(FComeBackTo);
        });
}

// Called by btnSaveAllClick, which has already checked and confirmed the folder, set FComeBackTo
// and shown the progress page.
void TMainWindow::SaveAllNamed(const std::filesystem::path& folder) {
    const report::TInput cache = CurrentInput();
    std::function<void(report::TFileReport&)> resolve;
    // Without an index resolve stays empty and is passed on like that.
    if (FSearchIndexState && FSearchIndexState->Index())
        resolve = [index = FSearchIndexState->Index()](report::TFileReport& r) { search::ResolvePaths(r, *index); };
    auto flow = std::make_shared<TSaveNamedFlow>(
        cache, folder, [](std::span<const std::uint8_t> bytes) { return cli::ThumbDecoder().Decodes(bytes); }, resolve);
    lblProgress.SetText(Wide(std::string_view(TSaveNamedFlow::Phase)));
    // There is no count to show, so the bar only signals activity and the job has no tick.
    ProgressBar1.SetBusy(true);
    FSaving = true;
    for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
        c->SetVisible(true);
    StartJob([flow](TJob& job) { flow->Run(job); }, {},
             [this, flow](TJob& job) {
                 ProgressBar1.SetBusy(false);
                 FSaving = false;
                 for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
                     c->SetVisible(false);
                 StatusBar2.SetPanelText(0, Wide(flow->Summary(job)));
                 ShowPage(FComeBackTo);
                 // The problem is shown last, when the controls are put away and the earlier page
                 // is back.
                 if (const auto problem = flow->Problem())
                     ShowUiMessage(Hwnd, *problem);
             });
}

} // namespace orv::win
