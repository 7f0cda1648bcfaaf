// The arithmetic of the paged tile view, apart from its widgets: where a page load
// starts, and what the buttons and the range text say after it.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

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

    QString RangeText() const;
    bool operator==(const TTilePageView&) const = default;
};

TTilePageView TilePageView(std::int32_t Start, std::int32_t Consumed, std::int32_t Count, std::int32_t CurrentTileIndex,
                           int TileCount);

} // namespace orv
