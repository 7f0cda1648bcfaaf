// The image browser page: filling it with every thumbnail's stored bytes, columns,
// and the image its context menu acts on.
#include "uMain.h"
#include "uMainLoops.h"

namespace orv {

int ProgressPercent(int i, int count) {
    if (count <= 0)
        return 0;
    const qint64 num = qint64{i} * 100;
    qint64 q = num / count;
    const qint64 twiceRest = 2 * (num % count);
    if (twiceRest > count || (twiceRest == count && q % 2 != 0))
        ++q;
    return static_cast<int>(q);
}

void TFormMain::FillImageBrowser() {
    if (LoopRunning())
        return; // one long loop at a time: a request arriving meanwhile is ignored
    std::int32_t index = FCurrentImageListIndex;
    const std::int32_t count = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
    TThumbListModel* items = AdvSmoothImageListBox1->Model();
    bool bracketOpen = false;
    TLongJob::TOptions progress;
    progress.Bar = pbLoad;
    progress.Label = lblLoad;
    progress.CancelButton = btnCancel2;
    progress.Maximum = count;
    progress.LabelFormat = QStringLiteral("Lese Bild %1 von ") + QString::number(count);
    progress.ResetBarAtEnd = true;
    progress.OnEnd = [&] {
        if (bracketOpen)
            items->EndUpdate(); // after a failure: the browser stays usable
    };
    {
        TLongJob job = StartLongJob(std::move(progress));
        if (index < count) {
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
}

void TFormMain::btnRefreshClick() {
    RunReported(this, [this] { FillImageBrowser(); });
}

void TFormMain::tbColumnsChange() { AdvSmoothImageListBox1->SetColumns(tbColumns->value()); }

void TFormMain::AdvSmoothImageListBox1ContextPopup(const QPoint& MousePos, bool& Handled) {
    const int item = AdvSmoothImageListBox1->FindItemOnXY(MousePos);
    if (item >= 0)
        PopupMenu1->Tag = AdvSmoothImageListBox1->Model()->Item(item).Tag;
    else
        Handled = true;
}

} // namespace orv
