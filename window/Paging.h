// The paging of the window's two views, apart from their widgets: where the tile view's
// page load starts and what its buttons and range text say after it, where a fill of
// the image browser starts, and the progress arithmetic of every long loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

inline constexpr std::int32_t TilesPerPage = 4;

// Start of a page load. Forward: the current index. Backward: the current index less
// the tiles shown and a page, not below 0; none when already at the start (nothing
// to load). The tile count stands in for the indices the page consumed, so after
// undecodable entries a step back can overlap the page before.
std::optional<std::int32_t> TilePageStart(bool Forward, std::int32_t CurrentTileIndex, int TileCount);

// What a finished page load shows. count: entries of the open database; start and
// consumed: the indices the load took; currentTileIndex and tileCount: read after it.
struct TTilePageView {
    bool Forward = false;
    bool Back = false;
    bool SaveAll = false;
    std::int32_t RangeFirst = 0; // the three numbers of "Bilder %d bis %d von %d"
    std::int32_t RangeLast = 0;
    std::int32_t RangeCount = 0;

    std::string RangeText() const;
    bool operator==(const TTilePageView&) const = default;
};

TTilePageView TilePageView(std::int32_t Start, std::int32_t Consumed, std::int32_t Count, std::int32_t CurrentTileIndex,
                           int TileCount);

// Start of a browser fill, from the fill position the last one left: none after a
// complete fill (nothing new to show), else the first picture. A fill that stopped
// early left the browser with only a part; a new one shows all again, not the rest.
std::optional<std::int32_t> BrowserFillStart(std::int32_t CurrentImageListIndex, std::int32_t Count);

// i * 100 / count rounded to the nearest integer, ties to the even one.
int ProgressPercent(int i, int count);

} // namespace orv
