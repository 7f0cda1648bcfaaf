/*
 * Draws and lays out a bar of text panels, a table whose row under the mouse is underlined and
 * then selected, a check box with a wrapping caption, and a container that places children by edge
 * or anchor. The bar and the container work out their geometry anew from the current size, through
 * PanelRect and Relayout. In the table, mouse events feed setHot, which sets the row the delegate
 * underlines and runs the timer that selects it.
 */
#include "VclControls.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace orv {

// ---- TStatusBar -------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

void TStatusBar::SetSimpleText(const QString& text) {
    FSimpleText = text;
    update();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
    if (index < 0 || index >= int(Panels.size()))
        return;
    Panels[index].Text = text;
    update();
}

void TStatusBar::SetPanelWidth(int index, int width) {
    if (index < 0 || index >= int(Panels.size()))
        return;
    Panels[index].Width = width;
    update();
}

QString TStatusBar::PanelText(int index) const {
    return index >= 0 && index < int(Panels.size()) ? Panels[index].Text : QString();
}

// Each start depends on the widths before it, so the panels are walked from the left. The last one
// ignores its Width and runs to the bar's edge. With a Horizontal border of 0, a Gap of 2 and
// widths 100 and 50 in a bar 300 wide, the panels cover x 0 to 99 and 102 to 299.
QRect TStatusBar::PanelRect(int index) const {
    const TBorders b = Borders();
    int left = b.Horizontal;
    for (int i = 0; i < int(Panels.size()); ++i) {
        const bool last = i == int(Panels.size()) - 1;
        const int right = last ? width() : left + Panels[i].Width;
        // QRect's corners are inclusive, hence the -1. The max gives a last panel that starts past
        // the bar's edge width 0, not a negative one, and paintEvent skips it.
        if (i == index)
            return QRect(QPoint(left, b.Vertical), QPoint(std::max(left, right) - 1, height() - 1 - b.Vertical));
        left = right + b.Gap;
    }
    return {};
}

// The panel width at which DisplayedText still shows text uncut. The padding and bevel added here
// are the ones it takes off, so change both together.
int TStatusBar::PanelTextRoom(const QString& text) const {
    return fontMetrics().horizontalAdvance(text) + 2 * TextPad + 2; // +2: the bevel
}

QString TStatusBar::DisplayedText(int index) const {
    if (index < 0 || index >= int(Panels.size()))
        return {};
    const TStatusPanel& panel = Panels[index];
    if (panel.Elide == Qt::ElideNone)
        return panel.Text;
    const int room = PanelRect(index).width() - 2 * TextPad - 2;
    if (fontMetrics().horizontalAdvance(panel.Text) <= room)
        return panel.Text;
    return fontMetrics().elidedText(panel.Text, panel.Elide, std::max(0, room));
}

// PanelAt's -1 arrives here too, so IsPanelElided has to be false for it before Panels is indexed.
// Only shortened text gets a tip.
QString TStatusBar::PanelToolTip(int index) const {
    if (SimplePanel || !IsPanelElided(index))
        return {};
    return Panels[index].Hint.isEmpty() ? Panels[index].Text : Panels[index].Hint;
}

int TStatusBar::PanelAt(QPoint pos) const {
    for (int i = 0; i < int(Panels.size()); ++i)
        if (PanelRect(i).contains(pos))
            return i;
    return -1;
}

bool TStatusBar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        const auto* he = static_cast<QHelpEvent*>(e);
        const QString tip = SimplePanel ? QString() : PanelToolTip(PanelAt(he->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), tip, this, PanelRect(PanelAt(he->pos())));
        return true;
    }
    return QWidget::event(e);
}

QSize TStatusBar::sizeHint() const { return {200, fontMetrics().height() + 2 * Borders().Vertical + 6}; }
QSize TStatusBar::minimumSizeHint() const { return {0, sizeHint().height()}; }

void TStatusBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    emit Resized();
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setPen(pal.color(QPalette::WindowText));
    constexpr int textPad = TextPad;
    if (SimplePanel) {
        p.drawText(rect().adjusted(textPad, 0, -textPad, 0), Qt::AlignVCenter | Qt::AlignLeft, FSimpleText);
        return;
    }
    for (int i = 0; i < int(Panels.size()); ++i) {
        const QRect r = PanelRect(i);
        if (r.width() <= 0)
            continue;
        const TStatusPanel& panel = Panels[i];
        if (panel.Bevel != TStatusPanel::TBevel::None) {
            const bool raised = panel.Bevel == TStatusPanel::TBevel::Raised;
            const QColor topLeft = raised ? pal.color(QPalette::Light) : pal.color(QPalette::Mid);
            const QColor bottomRight = raised ? pal.color(QPalette::Mid) : pal.color(QPalette::Light);
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
        p.setPen(pal.color(QPalette::WindowText));
        // Without the restore, the next panel's bevel and text would be clipped to this one's
        // inside.
        p.save();
        p.setClipRect(r.adjusted(1, 1, -1, -1));
        p.drawText(r.adjusted(textPad, 0, -textPad, 0), Qt::AlignVCenter | panel.Alignment, DisplayedText(i));
        p.restore();
    }
}

// ---- TListView -----------------------------------------------------------------------------

namespace {

// Underlines the hot row, as hot tracking does.
class THotTrackDelegate : public QStyledItemDelegate {
public:
    explicit THotTrackDelegate(TListView* view) : QStyledItemDelegate(view), FView(view) {}
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.row() == FView->HotItem())
            option->font.setUnderline(true);
    }

private:
    TListView* FView;
};

} // namespace

TListView::TListView(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setMouseTracking(true);
    // Tab leaves the list for the next control, as in any dialog; the arrows move in it.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setItemDelegate(new THotTrackDelegate(this));
    // The selection stays visible when the list loses the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    // ClearItems can leave the timer running, so the handler compares FHotRow with the present row
    // count before it selects.
    FHoverTimer.setSingleShot(true);
    connect(&FHoverTimer, &QTimer::timeout, this, [this] {
        // Hot-track selection: the row under the resting mouse becomes the selected row.
        if (FHotRow >= 0 && FHotRow < rowCount()) {
            clearSelection();
            setCurrentCell(FHotRow, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    });
}

void TListView::changeEvent(QEvent* e) {
    QTableWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

// The columns have to be set up first, as texts beyond columnCount are dropped. With 3 columns, 4
// texts lose the last one, and 2 leave the third cell without an item, which Cell reads as empty.
void TListView::AddItem(const QStringList& cells) {
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < cells.size() && c < columnCount(); ++c)
        setItem(row, c, new QTableWidgetItem(cells[c]));
}

void TListView::ClearItems() {
    setRowCount(0);
    // Otherwise setHot would take a new row with the old number for the same one and neither
    // repaint nor start the timer.
    FHotRow = -1;
}

QString TListView::Cell(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

// selectedRows comes in no promised order, so the smallest is searched: 7, 3, 5 gives 3. With
// nothing selected the result is -1.
int TListView::FirstSelectedRow() const {
    int first = -1;
    for (const QModelIndex& idx : selectionModel()->selectedRows())
        if (first < 0 || idx.row() < first)
            first = idx.row();
    return first;
}

// Takes viewport coordinates. Outside, the flags add up: in a viewport of 200 by 100 the point
// (-5, 120) is htBelow and htToLeft together. Inside, space that no cell covers is htNowhere.
unsigned TListView::HitTest(const QPoint& p) const {
    const QRect area = viewport()->rect();
    unsigned flags = 0;
    if (p.y() < area.top())
        flags |= htAbove;
    if (p.y() > area.bottom())
        flags |= htBelow;
    if (p.x() < area.left())
        flags |= htToLeft;
    if (p.x() > area.right())
        flags |= htToRight;
    if (flags)
        return flags;
    const QModelIndex idx = indexAt(p);
    // Whole-row selection: every cell of a row is the item's label.
    return idx.isValid() ? unsigned(htOnItemLabel) : unsigned(htNowhere);
}

// The early return keeps small moves within a row from restarting the timer, so HoverTime counts
// from entering the row. A row of -1 stops it.
void TListView::setHot(int row) {
    if (row == FHotRow)
        return;
    FHotRow = row;
    viewport()->update();
    if (row >= 0)
        FHoverTimer.start(HoverTime);
    else
        FHoverTimer.stop();
}

void TListView::mouseMoveEvent(QMouseEvent* e) {
    QTableWidget::mouseMoveEvent(e);
    // With a button held the current row is passed back, which changes nothing, so dragging does
    // not move the hot row. rowAt gives -1 below the last row.
    setHot(e->buttons() == Qt::NoButton ? rowAt(e->position().toPoint().y()) : FHotRow);
}

void TListView::leaveEvent(QEvent* e) {
    QTableWidget::leaveEvent(e);
    setHot(-1);
}

void TListView::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is used up here, so neither the table nor a dialog's default button also acts on
        // it.
        e->accept();
        emit EnterPressed();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (ctrl) {
            e->ignore(); // the page control's: Ctrl+Tab and Ctrl+PgDn change pages
            return;
        }
        break;
    default: break;
    }
    QTableWidget::keyPressEvent(e);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableWidget::mouseDoubleClickEvent(e);
    emit DblClick(e->position().toPoint());
}

// ---- TWrapCheckBox ---------------------------------------------------------------------------

TWrapCheckBox::TWrapCheckBox(const QString& caption, QWidget* parent) : QCheckBox(parent), FCaption(caption) {
    // FCaption is not handed to QCheckBox, which would not wrap it, so the name for screen readers
    // has to be set here.
    setAccessibleName(caption);
}

QRect TWrapCheckBox::textRect() const {
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QRect ind = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    const int left = ind.right() + 1 + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this);
    return QRect(left, 0, std::max(0, width() - left), height());
}

QSize TWrapCheckBox::sizeHint() const {
    const QRect r = textRect();
    // The wrapped height depends on the present width. At least 40 is assumed, so a widget not yet
    // laid out does not ask for an extremely tall, narrow caption.
    const QRect text =
        fontMetrics().boundingRect(QRect(0, 0, std::max(40, r.width()), 1000), Qt::TextWordWrap, FCaption);
    return {r.left() + text.width(), std::max(text.height(), QCheckBox::sizeHint().height())};
}

void TWrapCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    QRect ind = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    ind.moveTop((height() - ind.height()) / 2);
    // The style draws into the rectangle it is given, so it gets the indicator's own, centred in
    // the height: 16 high in 40 starts at 12.
    opt.rect = ind;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(textRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, FCaption);
}

// A click on the caption has to toggle too, and QCheckBox's own click area knows nothing of
// FCaption.
bool TWrapCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// ---- TDesignPanel ------------------------------------------------------------------------------

TDesignPanel::TDesignPanel(QSize designSize, QWidget* parent) : QWidget(parent), FDesignSize(designSize) {}

// Children with the same align are stacked in the order added, the first nearest the edge.
// Relayout uses the kept pointer, so a child has to live as long as the panel lays out.
void TDesignPanel::Align(QWidget* child, TAlign align, int size, std::optional<TMargins> margins) {
    child->setParent(this);
    FItems.push_back({child, align, size, margins, {}, 0});
    Relayout();
}

void TDesignPanel::Place(QWidget* child, const QRect& designRect, unsigned anchors) {
    child->setParent(this);
    FItems.push_back({child, TAlign::None, 0, std::nullopt, designRect, anchors});
    Relayout();
}

void TDesignPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Relayout();
}

void TDesignPanel::paintEvent(QPaintEvent* e) {
    if (Fill.isValid())
        QPainter(this).fillRect(rect(), Fill);
    QWidget::paintEvent(e);
}

// Deals out the panel from the edges inwards, then places the anchored children without regard to
// the aligned ones. In a panel of 400 by 300, a Top child of 30 and a Left child of 100, no
// margins, leave the Client child 300 by 270 at (100, 30). A hidden aligned child takes no room.
void TDesignPanel::Relayout() {
    QRect free = rect();
    auto placeAligned = [&](TAlign which) {
        for (const TItem& it : FItems) {
            if (it.align != which || it.widget->isHidden())
                continue;
            const TMargins m = it.margins.value_or(TMargins{0, 0, 0, 0});
            int size = it.size;
            // Text that wraps gets the height it needs at this width, never less than
            // the design's: narrower than the design, it would be cut off.
            if ((which == TAlign::Top || which == TAlign::Bottom) && it.widget->hasHeightForWidth())
                size = std::max(size, it.widget->heightForWidth(free.width() - m.Left - m.Right));
            QRect r;
            switch (which) {
            case TAlign::Top:
                r = QRect(free.left(), free.top(), free.width(), size + m.Top + m.Bottom);
                free.setTop(r.bottom() + 1);
                break;
            case TAlign::Bottom:
                r = QRect(free.left(), free.bottom() + 1 - (size + m.Top + m.Bottom), free.width(),
                          size + m.Top + m.Bottom);
                free.setBottom(r.top() - 1);
                break;
            case TAlign::Left:
                r = QRect(free.left(), free.top(), it.size + m.Left + m.Right, free.height());
                free.setLeft(r.right() + 1);
                break;
            case TAlign::Right:
                r = QRect(free.right() + 1 - (it.size + m.Left + m.Right), free.top(), it.size + m.Left + m.Right,
                          free.height());
                free.setRight(r.left() - 1);
                break;
            case TAlign::Client: r = free; break;
            case TAlign::None: break;
            }
            // The margins were added to the strip above and come off here, so the widget keeps its
            // full size. For Client they make it smaller.
            it.widget->setGeometry(r.adjusted(m.Left, m.Top, -m.Right, -m.Bottom));
        }
    };
    // This order, not that of adding, decides the corners: Top and Bottom span the full width,
    // Left and Right fit between them.
    for (TAlign a : {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client})
        placeAligned(a);

    // Growth since the design, negative when smaller. With a design width of 400 and now 500, dx
    // is 100: left and right anchors together widen the child by 100, right alone moves it by 100,
    // neither moves it by 50, left alone changes nothing.
    const int dx = width() - FDesignSize.width();
    const int dy = height() - FDesignSize.height();
    for (const TItem& it : FItems) {
        if (it.align != TAlign::None)
            continue;
        // Starts from the design rectangle, not the present one, or the change would add up with
        // each resize.
        QRect r = it.design;
        const bool left = it.anchors & akLeft, right = it.anchors & akRight;
        const bool top = it.anchors & akTop, bottom = it.anchors & akBottom;
        if (left && right)
            r.setWidth(std::max(0, r.width() + dx));
        else if (right)
            r.translate(dx, 0);
        else if (!left)
            r.translate(dx / 2, 0);
        if (top && bottom)
            r.setHeight(std::max(0, r.height() + dy));
        else if (bottom)
            r.translate(0, dy);
        else if (!top)
            r.translate(0, dy / 2);
        it.widget->setGeometry(r);
    }
}

} // namespace orv
