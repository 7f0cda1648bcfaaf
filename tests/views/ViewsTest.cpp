/*
 * Drives the thumbnail browser, its list model and the tile grid with generated pictures and
 * checks what they lay out, decode and paint. The browser tests share one fixture: pictures go
 * into the browser's model, showAt() sizes and shows the widget and runs the pending events, and
 * item rectangles, scroll range and decode counts are read after that. The order matters because
 * an item view works out its geometry when its layout runs, not when an item is added. Points and
 * rectangles are in viewport coordinates, so simulated mouse input goes to the viewport and not to
 * the browser.
 */
#include "CacheWriter.h"
#include "TImageBrowser.h"
#include "TTileList.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace orv {
namespace {

// The length is passed along with the pointer because a PNG holds zero bytes, at which a plain C
// string would end.
QByteArray png(int w, int h, std::uint8_t seed = 0) {
    const auto b = test::MakePng(w, h, seed);
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

TEST(ThumbListModel, ItemsAddedInsideTheBracketAppearWhenItCloses) {
    TThumbListModel m;
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    m.BeginUpdate();
    for (int i = 0; i < 5; ++i)
        m.AddItem(png(2, 2), 10 + i);
    // Inside the bracket the two counts differ on purpose: ItemCount() includes items still held
    // back, rowCount() is what a view may ask for.
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.ItemCount(), 5);
    m.EndUpdate();
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(inserted.count(), 1) << "one layout per bracket";
    EXPECT_EQ(m.data(m.index(3), Qt::UserRole).toInt(), 13);
    m.Clear();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.DataBytes(), 0);
}

class BrowserTest : public ::testing::Test {
protected:
    TImageBrowser browser;
    // Appends to what the model holds, so a test that wants fewer items clears it first. The seed
    // is cut to 8 bits and repeats: in fill(400) item 256 gets seed 0 again.
    void fill(int n, int side = 64) {
        browser.Model()->BeginUpdate();
        for (int i = 0; i < n; ++i)
            browser.Model()->AddItem(png(side, side, static_cast<std::uint8_t>(i)), i * 2);
        browser.Model()->EndUpdate();
    }
    void showAt(QSize s) {
        browser.resize(s);
        browser.show();
        QApplication::processEvents();
    }
    // Counts the items whose top edge equals that of item 0, each comparison adding 0 or 1. An
    // empty model gives 0.
    int itemsInFirstRow() {
        const int y = browser.visualRect(browser.Model()->index(0)).y();
        int n = 0;
        for (int i = 0; i < browser.Model()->rowCount(); ++i)
            n += browser.visualRect(browser.Model()->index(i)).y() == y;
        return n;
    }
};

TEST_F(BrowserTest, ColumnsFollowTheSettingAlsoAfterResizing) {
    fill(60);
    showAt({700, 500});
    for (const int cols : {3, 5, 7, 10}) {
        browser.SetColumns(cols);
        QApplication::processEvents();
        EXPECT_EQ(itemsInFirstRow(), cols) << cols;
    }
    // Ten columns in 430 pixels leave at most 43 pixels each, less than the 64 pixel pictures, so
    // the cells must shrink instead of wrapping.
    browser.resize(430, 500);
    QApplication::processEvents();
    EXPECT_EQ(itemsInFirstRow(), 10);
    browser.SetColumns(3);
    browser.resize(1200, 700);
    QApplication::processEvents();
    EXPECT_EQ(itemsInFirstRow(), 3);
}

TEST_F(BrowserTest, DecodesOnlyWhatIsOnScreen) {
    fill(400);
    browser.SetColumns(5);
    showAt({600, 400});
    // repaint() paints before it returns, unlike update(), so the decode count read next already
    // includes this screen.
    browser.viewport()->repaint();
    const int afterFirstScreen = browser.Delegate()->DecodeCount();
    EXPECT_GT(afterFirstScreen, 0);
    EXPECT_LT(afterFirstScreen, 40) << "only the visible rows are decoded";
    browser.viewport()->repaint();
    EXPECT_EQ(browser.Delegate()->DecodeCount(), afterFirstScreen) << "a repaint uses the cache";

    browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum() / 2);
    browser.viewport()->repaint();
    // The jump may decode one more screenful, plus 10 for rows cut at the edges. The items jumped
    // over must not be decoded.
    EXPECT_LT(browser.Delegate()->DecodeCount(), 2 * afterFirstScreen + 10);
}

TEST_F(BrowserTest, ItemAtPointAndZoom) {
    fill(3);
    showAt({600, 400});
    const QRect r0 = browser.visualRect(browser.Model()->index(0));
    EXPECT_EQ(browser.FindItemOnXY(r0.center()), 0);
    EXPECT_EQ(browser.FindItemOnXY(QPoint(590, 390)), -1) << "empty area";

    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, browser.visualRect(browser.Model()->index(1)).center());
    EXPECT_EQ(browser.ZoomedItem(), 1);
    browser.NextImage();
    EXPECT_EQ(browser.ZoomedItem(), 2);
    QTest::keyClick(&browser, Qt::Key_Escape);
    EXPECT_EQ(browser.ZoomedItem(), -1);
}

TEST_F(BrowserTest, ScrollsWithoutAScrollBar) {
    fill(200);
    browser.SetColumns(5);
    showAt({600, 400});
    QScrollBar* bar = browser.verticalScrollBar();
    // The bar is hidden but still holds the range and the position, so the test reads scrolling
    // from it.
    EXPECT_FALSE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(itemsInFirstRow(), 5) << "no room is kept for a scroll bar";
    const QRect last = browser.visualRect(browser.Model()->index(4));
    // The fifth cell may end at most a fifth of its width before the edge: with a 600 pixel
    // viewport and 120 pixel cells, at 576 or beyond.
    EXPECT_GE(last.right(), browser.viewport()->width() - last.width() / 5) << "the cells fill the width";

    struct Way {
        const char* name;
        std::function<void()> scroll;
    };
    const Way ways[] = {
        {"wheel",
         [&] {
             const QPointF at(100, 100);
             QWheelEvent wheel(at, browser.viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(browser.viewport(), &wheel);
         }},
        {"keys",
         [&] {
             // Page Down moves on from the current item, so one near the top is made current
             // first.
             browser.setCurrentIndex(browser.indexAt(QPoint(10, 10)));
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(&browser, Qt::Key_PageDown);
         }},
        {"navigator", [&] { browser.NextPage(); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        // Back to the top each time, or the scrolling of one way would let the next one pass.
        bar->setValue(0);
        w.scroll();
        QApplication::processEvents();
        EXPECT_GT(bar->value(), 0);
    }
}

TEST_F(BrowserTest, NavigatorSitsOnAFooterStripBelowTheItems) {
    fill(200);
    showAt({600, 400});
    const QRect items = browser.viewport()->geometry();
    const QRect footer = browser.Footer()->geometry();
    EXPECT_TRUE(browser.Footer()->isVisible());
    EXPECT_GT(footer.height(), 0);
    EXPECT_FALSE(footer.intersects(items)) << "the footer covers no row";
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 for two areas that
    // touch.
    EXPECT_EQ(footer.top(), items.bottom() + 1);
    ASSERT_TRUE(browser.Navigator()->isVisible());
    const QRect nav(browser.Navigator()->mapTo(&browser, QPoint(0, 0)), browser.Navigator()->size());
    EXPECT_TRUE(footer.contains(nav));

    // Scrolled to the end, the last row shows whole above the strip.
    browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum());
    const QRect lastItem = browser.visualRect(browser.Model()->index(199));
    EXPECT_LE(lastItem.bottom(), browser.viewport()->height());

    // Nothing to move to: the navigator hides, the strip stays.
    browser.Model()->Clear();
    fill(2);
    QApplication::processEvents();
    EXPECT_FALSE(browser.Navigator()->isVisible());
    EXPECT_TRUE(browser.Footer()->isVisible());
}

TEST_F(BrowserTest, UndecodableItemGetsAPlaceholderNotABlank) {
    browser.Model()->AddItem(QByteArray("\xFF\xD8 not a jpeg", 13), 0);
    browser.Model()->AddItem(png(8, 8), 1);
    showAt({300, 200});
    EXPECT_TRUE(browser.Delegate()->DecodedImage(0, {50, 50}).isNull());
    EXPECT_FALSE(browser.Delegate()->DecodedImage(1, {50, 50}).isNull());
    const QImage shot = browser.viewport()->grab().toImage();
    const QRect cell = browser.visualRect(browser.Model()->index(0)).adjusted(6, 6, -6, -6);
    // The background colour is sampled near the middle of the top edge. The loop then walks down
    // the diagonal from the top left corner and stops at the first pixel that differs; a blank
    // cell has none.
    const QColor base = shot.pixelColor(cell.topLeft() + QPoint(cell.width() / 2, 2));
    bool drawn = false;
    for (int d = 0; d < cell.width() && !drawn; ++d)
        drawn = shot.pixelColor(cell.topLeft() + QPoint(d, d)) != base;
    EXPECT_TRUE(drawn) << "the placeholder's cross is drawn";
}

TEST(TileList, TilesGridMaximiseAndHitTest) {
    TPictureContainer pics;
    TTileList tiles;
    tiles.SetPictureContainer(&pics);
    tiles.resize(400, 400);
    for (int i = 0; i < 3; ++i) {
        pics.Add(QString::number(10 + i), QImage(20, 10, QImage::Format_RGB32));
        TTile t;
        t.Tag = 10 + i;
        t.Content.ImageName = QString::number(10 + i);
        t.ContentMaximized = t.Content;
        tiles.AddTile(t);
    }
    // Three tiles in 400 x 400 make a 2 x 2 grid: tile 2 is at the lower left and the cell around
    // (300, 300) stays free.
    EXPECT_EQ(tiles.XYToTile(tiles.TileRect(2).center()), 2);
    EXPECT_EQ(tiles.XYToTile(QPoint(300, 300)), -1) << "the fourth cell is empty";
    EXPECT_EQ(tiles.XYToTile(QPoint(200, 200)), -1) << "the gap between tiles";
    EXPECT_FALSE(pics.FindPicture("11").isNull());
    EXPECT_TRUE(pics.FindPicture("13").isNull());

    tiles.Maximize(1);
    // The maximised tile answers for points that belonged to the free cell and to tile 0 before.
    EXPECT_EQ(tiles.XYToTile(QPoint(300, 300)), 1);
    EXPECT_EQ(tiles.XYToTile(QPoint(20, 20)), 1);
    tiles.Restore();
    EXPECT_EQ(tiles.XYToTile(QPoint(20, 20)), 0);
}

} // namespace
} // namespace orv
