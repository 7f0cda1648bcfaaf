// The page "Datensätze": every record of the open cache in a virtual list (window/
// RecordsView: columns, cells, filter, sort), read beside the window.
#include "MainWindow.h"

#include "Ids.h"
#include "Text.h"

#include "RecordsView.h"
#include "ReportPaths.h"
#include "SearchPaths.h"
#include "WindowTexts.h"

#include <cstring>

namespace orv::win {

// FRecords has to exist before ShowDetails(-1) at the end, which dereferences it. The page's three
// controls are registered as page 3; the details pane is not among them and is hidden on its own.
void TMainWindow::CreateRecordsPage() {
    FRecords = std::make_unique<TRecordsView>();
    edtRecordFilter.Create(Hwnd, IdRecordFilter, Tx(texts::RecordFilterPlaceholder));
    lblRecords.Create(Hwnd, IdRecordsLabel, L"");
    tvRecords.Create(Hwnd, IdRecords, true);
    ::SetWindowTextW(tvRecords.Hwnd, Tx(texts::PageRecords).c_str());
    // The list's columns follow the order of RecordColumns(), so OnRecordsNotify can pass a
    // subitem number straight on as the column for Cell and Sort.
    for (const TRecordColumn& c : RecordColumns())
        tvRecords.AddColumn(Wide(c.heading), c.numeric ? 80 : 140, c.numeric ? LVCFMT_RIGHT : LVCFMT_LEFT);
    FPages[3] = {edtRecordFilter.Hwnd, lblRecords.Hwnd, tvRecords.Hwnd};

    lvDetails.Create(Hwnd, IdDetails);
    ::SetWindowTextW(lvDetails.Hwnd, Tx(texts::DetailsTitle).c_str());
    lvDetails.AddColumn(Tx(texts::DetailsColumnField), 110);
    lvDetails.AddColumn(Tx(texts::DetailsColumnValue), 400);
    lvDetails.SetVisible(false);
    ShowDetails(-1);
}

// The entry is remembered even while the records are still being read: RecordsRead calls this
// again with FDetailsEntry and so fills in what was not there yet. -1 stands for no entry.
void TMainWindow::ShowDetails(std::int32_t entry) {
    FDetailsEntry = entry;
    FDetails = EntryDetails(*FRecords, entry, FRecordsTask != nullptr, FRecordsWhy);
    ShowDetailFields();
}

// Adds one row per field of FDetails in the same order, which CopyDetails relies on to find the
// selected field. Drawing is off while the rows change, and the invalidation at the end repaints
// what was held back.
void TMainWindow::ShowDetailFields() {
    ::SendMessageW(lvDetails.Hwnd, WM_SETREDRAW, FALSE, 0);
    lvDetails.Clear();
    for (const TDetailField& f : FDetails)
        lvDetails.AddRow({Wide(f.label), Wide(f.value)});
    lvDetails.FitColumn(0);
    lvDetails.FitColumn(1); // the last one takes the pane's rest
    ::SendMessageW(lvDetails.Hwnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(lvDetails.Hwnd, nullptr, TRUE);
}

void TMainWindow::CopyDetails() {
    // The selected field's value; with none selected, every field with its label.
    const int row = lvDetails.Selected();
    // The range check guards the index into FDetails; without a usable selection the whole text is
    // taken.
    const std::wstring text = row >= 0 && static_cast<std::size_t>(row) < FDetails.size()
                                  ? Wide(FDetails[static_cast<std::size_t>(row)].value)
                                  : Wide(DetailsText(FDetails));
    if (!::OpenClipboard(Hwnd))
        return;
    ::EmptyClipboard();
    // One character more for the terminating zero, which CF_UNICODETEXT needs: "abc" takes (3 + 1)
    // * 2 = 8 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = ::GlobalLock(mem)) {
            std::memcpy(p, text.c_str(), bytes);
            ::GlobalUnlock(mem);
            // After a successful call the system owns the memory, so it is freed here only when
            // the call failed.
            if (!::SetClipboardData(CF_UNICODETEXT, mem))
                ::GlobalFree(mem);
        } else {
            ::GlobalFree(mem);
        }
    }
    ::CloseClipboard();
}

// Connects the list with the picture browser and the details pane. shownRow counts the filtered
// and sorted rows, not the entries of the cache, so it is translated through FRecords->Row first.
void TMainWindow::tvRecordsSelect(int shownRow) {
    if (shownRow < 0 || static_cast<std::size_t>(shownRow) >= FRecords->RowCount())
        return;
    const report::TReportRow& row = FRecords->Row(static_cast<std::size_t>(shownRow));
    if (!row.entry) {
        // A record without a picture of the browser: its fields all the same.
        FDetailsEntry = -1;
        // There is no entry to look up here, so the fields are built from the row itself, and
        // FDetailsEntry goes back to -1 to keep a later refresh from using the entry selected
        // before.
        FDetails = RecordDetails(*FRecords->Report(), row);
        ShowDetailFields();
        return;
    }
    // The browser holds the pictures in entry order; entries without data are left out.
    int lo = 0;
    // Finds the first picture whose tag is not below the entry. With tags 0, 2, 5 and entry 2: mid
    // 1 gives hi = 1, mid 0 gives lo = 1, a match. With entry 3 the search ends at tag 5, so
    // nothing is selected.
    int hi = AdvSmoothImageListBox1.Count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (AdvSmoothImageListBox1.Item(mid).Tag < *row.entry)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < AdvSmoothImageListBox1.Count() && AdvSmoothImageListBox1.Item(lo).Tag == *row.entry)
        AdvSmoothImageListBox1.Select(lo);
    // Shown even when the browser has no such picture, for instance while it is still being
    // filled.
    ShowDetails(*row.entry);
}

void TMainWindow::LayoutRecordsPage(const RECT& page) {
    const UINT dpi = DpiOf(Hwnd);
    auto s = [dpi](int px) { return Scaled(px, dpi); };
    const int W = page.right - page.left;
    edtRecordFilter.Move(s(4), page.top + s(6), std::min(s(360), W - s(8)), s(22));
    // The label starts 8 pixels right of the filter's full width (4 + 360 + 8) and leaves 4 at the
    // right edge. In a narrow window the width stops at 0 instead of going negative.
    lblRecords.Move(s(372), page.top + s(9), std::max(0, W - s(376)), s(18));
    tvRecords.Move(0, page.top + s(34), W, page.bottom - page.top - s(34));
}

void TMainWindow::StartRecords() {
    // The previous read has to be joined first: assigning to a std::thread that is still joinable
    // would end the program.
    StopRecords();
    if (!CurrentThumbsDB)
        return;
    auto task = std::make_shared<TRecordsTask>();
    // The input is worked out here on the window's thread, so the worker needs nothing from the
    // window but its handle.
    task->cache = CurrentInput();
    if (FSearchIndexState && FSearchIndexState->Index())
        task->resolvePaths = [index = FSearchIndexState->Index()](report::TFileReport& r) {
            search::ResolvePaths(r, *index);
        };
    FRecordsTask = task;
    HWND window = Hwnd;
    // The thread holds its own reference to the task and posts its message as the last step.
    // Results reach the window's members only in RecordsRead.
    FRecordsThread = std::thread([task, window] {
        task->Run();
        ::PostMessageW(window, WM_RECORDS_READ, 0, 0);
    });
    ::SetTimer(Hwnd, RecordsTimer, 250, nullptr);
    ShowRecordsCount();
}

// Returns the page to its empty state. OpenThumbDB calls it before it lets the old database go.
void TMainWindow::StopRecords() {
    ::KillTimer(Hwnd, RecordsTimer);
    if (FRecordsTask) {
        // Cancelling comes before the join; otherwise the window would wait for the whole read.
        FRecordsTask->job->Cancel();
        if (FRecordsThread.joinable())
            FRecordsThread.join();
        FRecordsTask.reset();
    }
    FRecordsWhy.clear();
    FRecords->Reset(nullptr);
    ListView_SetItemCountEx(tvRecords.Hwnd, 0, 0);
    ShowRecordsCount();
    ShowDetails(-1);
}

void TMainWindow::RecordsRead() {
    if (!FRecordsTask)
        return;
    ::KillTimer(Hwnd, RecordsTimer);
    // After the join the worker no longer writes, so the task's report and reason can be read
    // without a lock.
    if (FRecordsThread.joinable())
        FRecordsThread.join();
    // Moving the task out leaves FRecordsTask empty, which ShowRecordsCount and ShowDetails below
    // take as "no longer reading".
    const std::shared_ptr<TRecordsTask> task = std::move(FRecordsTask);
    FRecordsWhy = task->report ? std::string() : task->why;
    FRecords->Reset(task->report);
    // The list stores no rows of its own; it gets the count here and asks for texts through
    // LVN_GETDISPINFOW.
    ListView_SetItemCountEx(tvRecords.Hwnd, static_cast<int>(FRecords->RowCount()), 0);
    ShowRecordsCount();
    ShowDetails(FDetailsEntry); // the pane waited for them
}

// A running task comes first, then the reason of a failed read, then the counts. With none of them
// the label is emptied.
void TMainWindow::ShowRecordsCount() {
    std::wstring text;
    if (FRecordsTask) {
        const TJob::TSnapshot s = FRecordsTask->job->Snapshot();
        text = Tx(texts::RecordsReading);
        // The percentage waits until a total is known, which also avoids dividing by zero. 50 of
        // 200 gives 25 %.
        if (s.total)
            text += L" " + std::to_wstring(s.done * 100 / s.total) + L" %";
    } else if (!FRecordsWhy.empty()) {
        text = Tx(texts::RecordsUnreadable) + Wide(FRecordsWhy);
    } else if (FRecords->Report()) {
        text = Wide(RecordsCountText(FRecords->RowCount(), FRecords->Report()->rows.size()));
    }
    lblRecords.SetText(text);
}

void TMainWindow::RecordFilterChanged() {
    FRecords->SetFilter(Utf8(edtRecordFilter.Text()));
    // The count has to follow the filter at once, since the list asks for rows by number up to the
    // count it was last given.
    ListView_SetItemCountEx(tvRecords.Hwnd, static_cast<int>(FRecords->RowCount()), 0);
    ::InvalidateRect(tvRecords.Hwnd, nullptr, TRUE);
    ShowRecordsCount();
}

// Returns true for the messages it has dealt with; false leaves them to the caller.
bool TMainWindow::OnRecordsNotify(NMHDR* n) {
    if (n->hwndFrom == lvDetails.Hwnd && n->code == LVN_KEYDOWN) {
        // Ctrl+C copies the pane's values.
        if (reinterpret_cast<NMLVKEYDOWN*>(n)->wVKey == 'C' && (::GetKeyState(VK_CONTROL) & 0x8000))
            CopyDetails();
        return true;
    }
    if (n->hwndFrom != tvRecords.Hwnd)
        return false;
    if (n->code == LVN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(n);
        if ((info->item.mask & LVIF_TEXT) && info->item.iItem >= 0 &&
            static_cast<std::size_t>(info->item.iItem) < FRecords->RowCount()) {
            // The list reads pszText after this function has returned, so the text is kept in a
            // member; a local string would be gone by then. The next request overwrites it.
            FRecordCell = Wide(FRecords->Cell(static_cast<std::size_t>(info->item.iItem),
                                              static_cast<std::size_t>(info->item.iSubItem)));
            info->item.pszText = FRecordCell.data();
        }
        return true;
    }
    if (n->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<NMLISTVIEW*>(n);
        // Reacts only to a row becoming selected. Losing the selection or a change of focus sends
        // the same message and must not reload the details.
        if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED))
            tvRecordsSelect(change->iItem);
        return true;
    }
    if (n->code == LVN_COLUMNCLICK) {
        const auto* click = reinterpret_cast<NMLISTVIEW*>(n);
        const auto column = static_cast<std::size_t>(click->iSubItem);
        // A second click on the same column turns the direction round; another column starts
        // ascending.
        FRecordSortAscending = FRecordSortColumn == column ? !FRecordSortAscending : true;
        FRecordSortColumn = column;
        FRecords->Sort(column, FRecordSortAscending);
        ::InvalidateRect(tvRecords.Hwnd, nullptr, TRUE);
        return true;
    }
    return false;
}

} // namespace orv::win
