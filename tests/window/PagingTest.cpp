// The paging of the tile view and the image browser, and the progress arithmetic.
#include "Paging.h"

#include <gtest/gtest.h>

#include <climits>
#include <tuple>
#include <vector>

namespace orv {
namespace {

// ---- paging of the tile view ------------------------------------------------------------

TEST(TilePaging, StartOfAPageLoad) {
    struct Case {
        bool forward;
        std::int32_t current;
        int tiles;
        std::optional<std::int32_t> start;
    };
    const Case cases[] = {
        {true, 0, 0, 0},
        {true, 8, 4, 8},
        {false, 0, 3, std::nullopt}, // at the start: nothing to load
        {false, 8, 4, 0},
        {false, 12, 4, 4},
        {false, 10, 2, 4},            // from a last page of two
        {false, 4, 2, 0},             // 4 - 2 - 4 < 0
        {false, 2, 2, 0},             // after a cancel on the first page
        {false, INT32_MIN + 1, 4, 0}, // no wrap-around
    };
    for (const Case& c : cases)
        EXPECT_EQ(TilePageStart(c.forward, c.current, c.tiles), c.start)
            << c.forward << " " << c.current << " " << c.tiles;
}

TEST(TilePaging, ButtonsAndRangeAfterALoad) {
    struct Case {
        std::int32_t start, consumed, count, current;
        int tiles;
        TTilePageView view;
        const char* range;
    };
    const Case cases[] = {
        // ten decodable images, page by page
        {0, 4, 10, 4, 4, {true, false, true, 1, 4, 10}, "Bilder 1 bis 4 von 10"},
        {4, 4, 10, 8, 4, {true, true, true, 5, 8, 10}, "Bilder 5 bis 8 von 10"},
        {8, 2, 10, 10, 2, {false, true, true, 9, 10, 10}, "Bilder 9 bis 10 von 10"},
        // a first page with two or one undecodable entries
        {0, 4, 20, 4, 2, {true, true, true, 1, 4, 20}, "Bilder 1 bis 4 von 20"},
        {0, 4, 20, 4, 3, {true, false, true, 1, 4, 20}, "Bilder 1 bis 4 von 20"},
        {0, 1, 1, 1, 1, {false, false, true, 1, 1, 1}, "Bilder 1 bis 1 von 1"},
        // cancelled after two images
        {0, 2, 100, 2, 2, {true, false, true, 1, 2, 100}, "Bilder 1 bis 2 von 100"},
        // a start beyond the entries of an empty database
        {40, 0, 0, 40, 4, {false, false, false, 41, 40, 0}, "Bilder 41 bis 40 von 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const TTilePageView v = TilePageView(c.start, c.consumed, c.count, c.current, c.tiles);
        EXPECT_EQ(v, c.view);
        EXPECT_EQ(v.RangeText(), c.range);
    }
}

// ---- filling the image browser ----------------------------------------------------------

TEST(BrowserFill, AFillStartsAtTheFirstPictureUnlessTheLastOneWasComplete) {
    struct Case {
        std::int32_t current, count;
        std::optional<std::int32_t> start;
    };
    const Case cases[] = {
        {0, 30, 0},             // after opening
        {10, 30, 0},            // after a cancel at 10: all again, entry 0 included
        {30, 30, std::nullopt}, // complete: nothing new
        {0, 0, std::nullopt},   // no pictures
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserFillStart(c.current, c.count), c.start) << c.current << " of " << c.count;
}

// ---- progress ---------------------------------------------------------------------------

TEST(SaveProgress, RoundsHalfToEven) {
    const std::vector<std::tuple<int, int, int>> cases = {{0, 4, 0},  {1, 4, 25}, {3, 4, 75}, {1, 8, 12}, {3, 8, 38},
                                                          {1, 40, 2}, {3, 40, 8}, {2, 3, 67}, {5, 0, 0}};
    for (const auto& [i, n, want] : cases)
        EXPECT_EQ(ProgressPercent(i, n), want) << i << "/" << n;
}

} // namespace
} // namespace orv
