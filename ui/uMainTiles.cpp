// The paged tile view: four thumbnails at a time, decoded on demand.
#include "ContextMenus.h"
#include "UiTexts.h"
#include "uMain.h"
#include "uMainLoops.h"

#include "ThumbGraphics.h"

namespace orv {

// Tiles name their pictures by key, so the list must be given the container those keys are looked
// up in before a page is filled.
void TFormMain::SetupTileList() {
    AdvSmoothTileList1->Clear();
    GDIPPictureContainer1.Clear();
    AdvSmoothTileList1->SetPictureContainer(&GDIPPictureContainer1);
}

// Replaces the tiles with the page before or after the current one. When there is no page to go
// to, tiles, buttons and status text stay as they are.
void TFormMain::ShowTilePage(bool Forward) {
    if (LoopRunning())
        return; // one long loop at a time
    FCancel = false;
    const std::optional<std::int32_t> pageStart =
        TilePageStart(Forward, FCurrentTileIndex, AdvSmoothTileList1->TileCount());
    if (!pageStart)
        return;
    const std::int32_t start = *pageStart;
    std::int32_t consumed = 0;
    {
        TLongJob::TOptions progress;
        progress.Bar = pbLoad;
        progress.Label = lblLoad;
        progress.CancelButton = btnCancel2;
        progress.Maximum = TilesPerPage;
        progress.LabelFormat = Tx(texts::ReadingPicture) + QString::number(TilesPerPage);
        progress.ResetBarAtEnd = true;
        TLongJob job = StartLongJob(std::move(progress));
        const std::int32_t count = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
        if (start < count) {
            AdvSmoothTileList1->Clear();
            GDIPPictureContainer1.Clear();
            std::int32_t i = start;
            while (i < count && consumed < TilesPerPage) {
                // The last argument is true on the page's final entry: with 10 entries and start
                // 8, it is false for entry 8 and true for entry 9, where i + 1 reaches count.
                job.Step(consumed + 1, consumed + 1, i + 1 == count || consumed + 1 == TilesPerPage);
                std::u16string name;
                // An entry that yields no graphic gets no tile but still counts as consumed, so a
                // page can show fewer tiles than the entries it covers.
                if (const auto graphic = GetThumbGraphic(*CurrentThumbsDB, i, name)) {
                    const QString key = QString::number(i);
                    GDIPPictureContainer1.Add(key, graphic->Image());
                    TTile tile;
                    // The entry index, not the tile's position: if entry 5 of 4 to 7 has no
                    // graphic, the tile at position 1 carries Tag 6. Path refresh and the context
                    // menu rely on it.
                    tile.Tag = i;
                    tile.Content.ImageName = key;
                    tile.Content.ImageStretch = true;
                    tile.Content.ImageAspectRatio = true;
                    tile.Content.Text = TilePath(i);
                    tile.ContentMaximized = tile.Content;
                    AdvSmoothTileList1->AddTile(tile);
                }
                ++consumed;
                ++i;
                // Checked after both counters move, so the entry just handled is included in the
                // range even when the user cancels.
                if (job.Cancelled())
                    break;
            }
            // One past the last entry tried: a page started at 8 and cancelled after two entries
            // leaves 10.
            FCurrentTileIndex = i;
        }
    }

    const std::int32_t n = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
    const TTilePageView view = TilePageView(start, consumed, n, FCurrentTileIndex, AdvSmoothTileList1->TileCount());
    btnForward->setEnabled(view.Forward);
    btnBack->setEnabled(view.Back);
    btnSaveAll->setEnabled(view.SaveAll);
    btnSaveAll2->setEnabled(btnSaveAll->isEnabled());
    StatusBar2->SetSimpleText(QString::fromStdString(view.RangeText()));
}

QString TFormMain::TilePath(std::int32_t entry) const {
    const auto it = FEntryPaths.find(entry);
    return it == FEntryPaths.end() ? QString() : it->second;
}

// Updates the texts in place, without decoding the pictures again. Each tile is changed as a copy,
// so SetTile must write it back.
void TFormMain::RefreshTilePaths() {
    for (int i = 0; i < AdvSmoothTileList1->TileCount(); ++i) {
        TTile tile = AdvSmoothTileList1->Tile(i);
        tile.Content.Text = tile.ContentMaximized.Text = TilePath(tile.Tag);
        AdvSmoothTileList1->SetTile(i, tile);
    }
}

void TFormMain::btnBackClick() {
    RunReported(this, [this] { ShowTilePage(false); });
}

void TFormMain::btnForwardClick() {
    RunReported(this, [this] { ShowTilePage(true); });
}

void TFormMain::AdvSmoothTileList1ContextPopup(const QPoint& MousePos, bool& Handled, bool ByKeyboard) {
    const int tile = ContextMenuRow(ByKeyboard, AdvSmoothTileList1->CurrentTile(),
                                    ByKeyboard ? -1 : AdvSmoothTileList1->XYToTile(MousePos));
    // Saving a single image later takes its entry index from this Tag. Off any tile the old Tag
    // stays, and Handled keeps the menu from opening on it.
    if (tile >= 0)
        PopupMenu1->Tag = AdvSmoothTileList1->Tile(tile).Tag;
    else
        Handled = true;
}

} // namespace orv
