// The paged tile view: four thumbnails at a time, decoded on demand.
#include "uMain.h"
#include "uMainLoops.h"

#include "ThumbGraphics.h"

#include <QCoreApplication>

namespace orv {

void TFormMain::SetupTileList() {
    AdvSmoothTileList1->Clear();
    GDIPPictureContainer1.Clear();
    AdvSmoothTileList1->SetPictureContainer(&GDIPPictureContainer1);
}

void TFormMain::ShowTilePage(bool Forward) {
    if (LoopRunning())
        return; // one long loop at a time
    FCancel = false;
    if (!Forward && FCurrentTileIndex == 0)
        return;
    TLongLoopScope loop(*this);
    std::int32_t start = Forward ? FCurrentTileIndex : FCurrentTileIndex - AdvSmoothTileList1->TileCount() - 4;
    if (start < 0)
        start = 0;

    pbLoad->setValue(0);
    pbLoad->setMaximum(4);
    pbLoad->show();
    lblLoad->clear();
    lblLoad->show();
    btnCancel2->show();
    std::int32_t consumed = 0;
    {
        TFinally hide([this] {
            pbLoad->setValue(0);
            pbLoad->hide();
            lblLoad->clear();
            lblLoad->hide();
            btnCancel2->hide();
        });
        const std::int32_t count = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
        if (start < count) {
            AdvSmoothTileList1->Clear();
            GDIPPictureContainer1.Clear();
            std::int32_t i = start;
            while (i < count && consumed < 4) {
                pbLoad->setValue(consumed + 1);
                lblLoad->setText(QStringLiteral("Lese Bild %1 von %2").arg(consumed + 1).arg(4));
                QCoreApplication::processEvents();
                std::u16string name;
                if (const auto graphic = GetThumbGraphic(*CurrentThumbsDB, i, name)) {
                    const QString key = QString::number(i);
                    GDIPPictureContainer1.Add(key, graphic->Image());
                    TTile tile;
                    tile.Tag = i;
                    tile.Content.ImageName = key;
                    tile.Content.ImageStretch = true;
                    tile.Content.ImageAspectRatio = true;
                    tile.ContentMaximized = tile.Content;
                    AdvSmoothTileList1->AddTile(tile);
                }
                ++consumed;
                ++i;
                if (FCancel)
                    break;
            }
            FCurrentTileIndex = i;
        }
    }

    const std::int32_t n = CurrentThumbsDB ? CurrentThumbsDB->NumThumbs() : 0;
    const int tiles = AdvSmoothTileList1->TileCount();
    btnForward->setEnabled(n > 0 && FCurrentTileIndex < n);
    btnBack->setEnabled(n > 0 && FCurrentTileIndex - tiles - 1 > 0);
    btnSaveAll->setEnabled(n > 0);
    btnSaveAll2->setEnabled(btnSaveAll->isEnabled());
    StatusBar2->SetSimpleText(
        QStringLiteral("Bilder %1 bis %2 von %3").arg(start + 1).arg(start + consumed).arg(n));
}

void TFormMain::btnBackClick() {
    RunReported(this, [this] { ShowTilePage(false); });
}

void TFormMain::btnForwardClick() {
    RunReported(this, [this] { ShowTilePage(true); });
}

void TFormMain::AdvSmoothTileList1ContextPopup(const QPoint& MousePos, bool& Handled) {
    const int tile = AdvSmoothTileList1->XYToTile(MousePos);
    if (tile >= 0)
        PopupMenu1->Tag = AdvSmoothTileList1->Tile(tile).Tag;
    else
        Handled = true;
}

} // namespace orv
