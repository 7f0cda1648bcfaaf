/*
 * Works out page starts, button states and progress from plain numbers, holding no state of its
 * own. A page load asks TilePageStart where to begin, and TilePageView then describes the result
 * from the index and tile count left afterwards.
 */
#include "Paging.h"

#include <algorithm>

namespace orv {

std::optional<std::int32_t> TilePageStart(bool Forward, std::int32_t CurrentTileIndex, int TileCount) {
    if (Forward)
        return std::max<std::int32_t>(CurrentTileIndex, 0);
    if (CurrentTileIndex == 0)
        return std::nullopt;
    // 64 bits: the difference must not wrap for any index the field can hold.
    const std::int64_t start = std::int64_t{CurrentTileIndex} - TileCount - TilesPerPage;
    // Index 12 with 4 tiles shown gives 12 - 4 - 4 = 4; index 6 with 2 tiles gives 0.
    return static_cast<std::int32_t>(std::max<std::int64_t>(start, 0));
}

TTilePageView TilePageView(std::int32_t Start, std::int32_t Consumed, std::int32_t Count, std::int32_t CurrentTileIndex,
                           int TileCount) {
    TTilePageView v;
    v.Forward = Count > 0 && CurrentTileIndex < Count;
    // Index 8 with 4 tiles gives 3, so Back is on; index 4 gives -1, the first page.
    v.Back = Count > 0 && std::int64_t{CurrentTileIndex} - TileCount - 1 > 0;
    v.SaveAll = Count > 0;
    v.RangeFirst = Start + 1;
    v.RangeLast = Start + Consumed;
    v.RangeCount = Count;
    return v;
}

std::string TTilePageView::RangeText() const {
    return "Bilder " + std::to_string(RangeFirst) + " bis " + std::to_string(RangeLast) + " von " +
           std::to_string(RangeCount);
}

std::optional<std::int32_t> BrowserFillStart(std::int32_t CurrentImageListIndex, std::int32_t Count) {
    if (Count <= 0 || CurrentImageListIndex >= Count)
        return std::nullopt;
    return 0;
}

int ProgressPercent(int i, int count) {
    if (count <= 0)
        return 0;
    const std::int64_t num = std::int64_t{i} * 100;
    std::int64_t q = num / count;
    const std::int64_t twiceRest = 2 * (num % count);
    // Doubling the rest avoids fractions: 1 of 8 is 12 rest 4, a tie that stays at the even 12; 3
    // of 8 is 37 rest 4 and goes up to 38.
    if (twiceRest > count || (twiceRest == count && q % 2 != 0))
        ++q;
    return static_cast<int>(q);
}

} // namespace orv
