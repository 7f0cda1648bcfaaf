// The image browser page: filling it with every thumbnail's stored bytes, columns,
// and the image its context menu acts on.
#include "ContextMenus.h"
#include "UiTexts.h"
#include "uMain.h"
#include "uMainLoops.h"

namespace orv {

void TFormMain::FillImageBrowser() {
    if (LoopRunning())
        return; // one long loop at a time: a request arriving meanwhile is ignored
    const std::int32_t count = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
    const std::optional<std::int32_t> start = BrowserFillStart(FCurrentImageListIndex, count);
    std::int32_t index = start.value_or(FCurrentImageListIndex);
    TThumbListModel* items = AdvSmoothImageListBox1->Model();
    bool bracketOpen = false;
    TLongJob::TOptions progress;
    progress.Bar = pbLoad;
    progress.Label = lblLoad;
    progress.CancelButton = btnCancel2;
    progress.Maximum = count;
    progress.LabelFormat = Tx(texts::ReadingPicture) + QString::number(count);
    progress.ResetBarAtEnd = true;
    progress.OnEnd = [&] {
        if (bracketOpen)
            items->EndUpdate(); // after a failure: the browser stays usable
    };
    {
        TLongJob job = StartLongJob(std::move(progress));
        if (start) {
            items->BeginUpdate();
            bracketOpen = true;
            items->Clear();
            std::int32_t n = 0;
            while (index < count) {
                ++n;
                job.Step(n, n, index + 1 == count);
                if (auto bytes = CurrentThumbsDB->GetThumbStream(index))
                    items->AddItem(QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())),
                                   index);
                ++index;
                if (job.Cancelled())
                    break;
            }
            bracketOpen = false;
            items->EndUpdate(); // the list lays out its new content once, here
        }
    }
    // Set only after the loop came through: after a failure the next fill starts again
    // where this one started.
    FCurrentImageListIndex = index;
    if (start) {
        StatusBar1->SetPanelText(1, QString::fromStdString(ShownCountText(index, count)));
        FitStatusPanel(StatusBar1, 0);
    }
}

void TFormMain::btnRefreshClick() {
    RunReported(this, [this] { FillImageBrowser(); });
}

void TFormMain::tbColumnsChange() { AdvSmoothImageListBox1->SetColumns(tbColumns->value()); }

void TFormMain::AdvSmoothImageListBox1ContextPopup(const QPoint& MousePos, bool& Handled, bool ByKeyboard) {
    const int item = ContextMenuRow(ByKeyboard, AdvSmoothImageListBox1->SelectedItem(),
                                    ByKeyboard ? -1 : AdvSmoothImageListBox1->FindItemOnXY(MousePos));
    if (item >= 0)
        PopupMenu1->Tag = AdvSmoothImageListBox1->Model()->Item(item).Tag;
    else
        Handled = true;
}

} // namespace orv
