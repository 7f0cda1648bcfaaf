/*
 * Shows up to four tiles in a grid of two by two, or a single one maximised over the whole area.
 * TileRect() is the one source of geometry: painting, hit testing, tooltips and the focus frame
 * all go by it, and a tile hidden by a maximised one simply has an empty rectangle. Mouse and
 * keyboard change FCurrent and FMaximized, ask for a repaint and report a newly chosen tile
 * through TileClicked. Pictures are not held by the tiles but looked up by name in the container
 * at each paint.
 */
#include "TTileList.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace orv {

namespace {
// Both the gap between tiles and the margin around them.
constexpr int kSpacing = 8;
constexpr int kPadding = 6;
constexpr int kTextPointSize = 10; // the tiles' text size in every state
} // namespace

// The first entry wins if a name occurs twice. An unknown name gives a null image, which
// drawTile() takes as no picture.
QImage TPictureContainer::FindPicture(const QString& name) const {
    for (const auto& item : FItems)
        if (item.Name == name)
            return item.Picture;
    return {};
}

TTileList::TTileList(QWidget* parent) : QWidget(parent) {
    // Accepts focus by Tab and by click; without it the arrow keys would not arrive.
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumSize(120, 120);
}

void TTileList::Clear() {
    FTiles.clear();
    // A leftover index would make TileRect() hide the tiles added next.
    FMaximized = -1;
    FCurrent = 0;
    update();
}

void TTileList::AddTile(const TTile& tile) {
    if (FTiles.size() >= 4)
        return; // one page holds four tiles
    FTiles.push_back(tile);
    update();
}

// Replaces the content in place; the current and the maximised tile stay as they are.
void TTileList::SetTile(int i, const TTile& tile) {
    if (i < 0 || i >= TileCount())
        return;
    FTiles[static_cast<std::size_t>(i)] = tile;
    update();
}

// In a widget of 416 by 316 the area is 400 by 300 and a tile 196 by 146, so tile 3 (column 1, row
// 1) lies at 212, 162. The grid keeps this shape with fewer than four tiles. An index out of range
// gives an empty rectangle.
QRect TTileList::TileRect(int i) const {
    if (i < 0 || i >= TileCount())
        return {};
    const QRect area = rect().adjusted(kSpacing, kSpacing, -kSpacing, -kSpacing);
    if (FMaximized >= 0)
        return i == FMaximized ? area : QRect();
    const int w = (area.width() - kSpacing) / 2;
    const int h = (area.height() - kSpacing) / 2;
    const int col = i % 2;
    const int row = i / 2;
    return {area.x() + col * (w + kSpacing), area.y() + row * (h + kSpacing), w, h};
}

// Does not check the index; callers first make sure of it through TileRect() or XYToTile().
const TTileContent& TTileList::shownContent(int i) const {
    const TTile& t = FTiles[static_cast<std::size_t>(i)];
    return i == FMaximized ? t.ContentMaximized : t.Content;
}

QFont TTileList::textFont() const {
    QFont f = font();
    f.setPointSize(kTextPointSize);
    return f;
}

// One line at the foot of the tile. QRect::bottom() is the last row inside, hence the plus one:
// with y 8, height 146 and a 16 pixel line, the text takes rows 132 to 147 and leaves 6 below.
QRect TTileList::textRect(const QRect& tileRect) const {
    const int h = QFontMetrics(textFont()).height();
    return {tileRect.x() + kPadding, tileRect.bottom() - kPadding - h + 1, tileRect.width() - 2 * kPadding, h};
}

QString TTileList::ShownText(int i) const {
    const QRect r = TileRect(i);
    // The rectangle is tested first: it is empty for a bad index, and shownContent() is then not
    // reached.
    if (r.isEmpty() || shownContent(i).Text.isEmpty())
        return {};
    // The middle goes: a path's drive and its file name are what tells it apart.
    return QFontMetrics(textFont()).elidedText(shownContent(i).Text, Qt::ElideMiddle, textRect(r).width());
}

// Hidden tiles have empty rectangles that contain no point, so while one is maximised no other can
// be hit.
int TTileList::XYToTile(QPoint pos) const {
    for (int i = 0; i < TileCount(); ++i)
        if (TileRect(i).contains(pos))
            return i;
    return -1;
}

void TTileList::Maximize(int i) {
    if (i < 0 || i >= TileCount())
        return;
    FMaximized = i;
    update();
}

void TTileList::Restore() {
    FMaximized = -1;
    update();
}

void TTileList::drawTile(QPainter& p, const TTile& tile, const QRect& r, bool maximized) const {
    QColor fill = palette().color(QPalette::Base);
    p.fillRect(r, fill);
    const TTileContent& c = maximized ? tile.ContentMaximized : tile.Content;
    QRect box = r.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    if (!c.Text.isEmpty()) {
        const QRect t = textRect(r);
        // The style's text colour: the tiles take the style's base colour, not white.
        p.setPen(palette().color(QPalette::Text));
        p.setFont(textFont());
        p.drawText(t, Qt::AlignHCenter | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(c.Text, Qt::ElideMiddle, t.width()));
        // The picture gets what is left above the text line.
        box.setBottom(t.top() - kPadding);
    }
    const QImage img = FContainer ? FContainer->FindPicture(c.ImageName) : QImage();
    if (img.isNull() || box.isEmpty())
        return;
    QSize s = img.size();
    // Stretching with the ratio kept fits a 400 by 100 picture into a 200 by 200 box as 200 by 50.
    // Without stretching, a small picture is not enlarged.
    if (c.ImageStretch)
        s = c.ImageAspectRatio ? s.scaled(box.size(), Qt::KeepAspectRatio) : box.size();
    else
        s = s.boundedTo(box.size());
    // Centred in the box, whatever size came out above.
    const QRect target(box.x() + (box.width() - s.width()) / 2, box.y() + (box.height() - s.height()) / 2, s.width(),
                       s.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, img);
}

void TTileList::SetCurrentTile(int i) {
    // An arrow key at the edge asks for an index out of range and ends here, so the selection
    // stays and no signal goes out.
    if (i < 0 || i >= TileCount() || i == FCurrent)
        return;
    FCurrent = i;
    if (FMaximized >= 0)
        FMaximized = i; // the maximised view follows the keyboard
    update();
    emit TileClicked(i);
}

bool TTileList::event(QEvent* e) {
    // Recorded before the base class handles the event, because that is where the menu request is
    // emitted, and its receiver may ask for the reason.
    if (e->type() == QEvent::ContextMenu)
        FMenuByKeyboard = static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard;
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const int i = XYToTile(help->pos());
        // Shows the full text, since the painted one may be shortened in the middle. The tile's
        // rectangle makes the tip vanish when the mouse leaves the tile.
        if (i >= 0 && !shownContent(i).Text.isEmpty())
            QToolTip::showText(help->globalPos(), shownContent(i).Text, this, TileRect(i));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void TTileList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (int i = 0; i < TileCount(); ++i) {
        const QRect r = TileRect(i);
        if (!r.isEmpty())
            drawTile(p, FTiles[static_cast<std::size_t>(i)], r, i == FMaximized);
    }
    const int current = CurrentTile();
    if (hasFocus() && current >= 0 && !TileRect(current).isEmpty()) {
        QPen pen(palette().color(QPalette::Highlight), 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Drawn one pixel inside, so that the pen of width 2 stays within the tile.
        p.drawRect(TileRect(current).adjusted(1, 1, -1, -1));
    }
}

void TTileList::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The frame around the current tile depends on the focus, so both focus events repaint.
    update();
}

void TTileList::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void TTileList::mousePressEvent(QMouseEvent* e) {
    QWidget::mousePressEvent(e);
    const int i = XYToTile(e->position().toPoint());
    if (i >= 0) {
        FCurrent = i;
        update();
        // Emitted on a press on the current tile too, unlike SetCurrentTile(), which keeps quiet
        // then.
        emit TileClicked(i);
    }
}

void TTileList::mouseDoubleClickEvent(QMouseEvent* e) {
    if (FMaximized >= 0) {
        Restore();
        return;
    }
    // A double click between the tiles yields -1, which Maximize() ignores.
    Maximize(XYToTile(e->position().toPoint()));
}

void TTileList::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && FMaximized >= 0) {
        Restore();
        return;
    }
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return QWidget::keyPressEvent(e); // the window's: pages, menus
    // Falls back to the first tile when there is no current one.
    const int current = std::max(CurrentTile(), 0);
    switch (e->key()) {
    case Qt::Key_Left: SetCurrentTile(current - 1); return;
    // Left and right run through the tiles in reading order: right from tile 1 goes to tile 2, the
    // start of the second row.
    case Qt::Key_Right: SetCurrentTile(current + 1); return;
    case Qt::Key_Up: SetCurrentTile(current - Columns()); return;
    case Qt::Key_Down: SetCurrentTile(current + Columns()); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FMaximized >= 0)
            Restore();
        else if (CurrentTile() >= 0)
            Maximize(CurrentTile());
        return;
    default: break;
    }
    // Other keys, and Escape with nothing maximised, go to the base class, so the parent can still
    // use them.
    QWidget::keyPressEvent(e);
}

} // namespace orv
