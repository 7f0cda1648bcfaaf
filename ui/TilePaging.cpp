/*
 * Works out where a tile page starts and what the paging controls show after a load, as plain
 * arithmetic without widgets or stored state.
 */
#include "TilePaging.h"

namespace orv {

std::optional<std::int32_t> TilePageStart(bool Forward, std::int32_t CurrentTileIndex, int TileCount) {
    if (Forward)
        return std::max<std::int32_t>(CurrentTileIndex, 0);
    if (CurrentTileIndex == 0)
        return std::nullopt;
    // 64 bits: the difference must not wrap for any index the field can hold.
    const std::int64_t start = std::int64_t{CurrentTileIndex} - TileCount - TilesPerPage;
    // At index 12 with 4 tiles shown, a step back starts at 12 - 4 - 4 = 4.
    return static_cast<std::int32_t>(std::max<std::int64_t>(start, 0));
}

TTilePageView TilePageView(std::int32_t Start, std::int32_t Consumed, std::int32_t Count, std::int32_t CurrentTileIndex,
                           int TileCount) {
    TTilePageView v;
    v.Forward = Count > 0 && CurrentTileIndex < Count;
    // After a first page of 4 this is 4 - 4 - 1 = -1, so there is no way back; at index 8 it is 3.
    v.Back = Count > 0 && std::int64_t{CurrentTileIndex} - TileCount - 1 > 0;
    v.SaveAll = Count > 0;
    v.RangeFirst = Start + 1;
    v.RangeLast = Start + Consumed;
    v.RangeCount = Count;
    return v;
}

QString TTilePageView::RangeText() const {
    return QStringLiteral("Bilder %1 bis %2 von %3").arg(RangeFirst).arg(RangeLast).arg(RangeCount);
}

} // namespace orv
