/*
 * Shows stored pictures as a scrolling grid of thumbnails, with an overlay that enlarges one of
 * them and a navigator strip below. Encoded bytes enter the model through AddItem and become rows
 * once commitPending announces them to the view. The delegate decodes a row when paint or showZoom
 * asks for it, and keeps the result in a cache keyed by the item's serial and the size asked for.
 * The view's methods share FZoomRow: at -1 the grid is in charge, otherwise hit testing,
 * selection, arrow keys and navigator work on the zoomed row.
 */
#include "TImageBrowser.h"

#include "ThumbGraphics.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>

#include <span>

namespace orv {

namespace {

constexpr int kCellMargin = 4;
constexpr qint64 kDefaultCacheBytes = 192LL * 1024 * 1024;

// A view without a copy, valid only while the array lives and is not modified.
std::span<const std::uint8_t> bytesOf(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// Packs serial and size into one number: 13 bits for each side, the serial above them. Serial 1 at
// 160 x 160 gives 67108864 + 1310720 + 160 = 68419744. The same item at cell size and at zoom size
// thus has two separate entries.
quint64 cacheKey(quint64 serial, QSize s) {
    return (serial << 26) ^ (static_cast<quint64>(s.width() & 0x1FFF) << 13) ^
           static_cast<quint64>(s.height() & 0x1FFF);
}

} // namespace

// ---- model ----------------------------------------------------------------------------

int TThumbListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FVisibleCount; }

// Bounded by FVisibleCount, not by FItems.size(), so items still waiting in an open bracket stay
// unknown to the views.
QVariant TThumbListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FVisibleCount)
        return {};
    const auto& item = FItems[static_cast<std::size_t>(index.row())];
    if (role == Qt::UserRole)
        return item.Tag;
    if (role == Qt::ToolTipRole)
        return QStringLiteral("Bild %1").arg(item.Tag);
    return {};
}

void TThumbListModel::BeginUpdate() { ++FUpdateDepth; }

// Brackets nest, and only the outermost end commits: after two BeginUpdate calls the first
// EndUpdate just lowers the depth to 1. An EndUpdate without a matching begin is ignored.
void TThumbListModel::EndUpdate() {
    if (FUpdateDepth > 0 && --FUpdateDepth == 0)
        commitPending();
}

// Announces all waiting items as one insertion. With 3 visible rows and 5 items it inserts rows 3
// to 4. FVisibleCount has to change between begin and end, because rowCount reports it to the
// views.
void TThumbListModel::commitPending() {
    const int n = static_cast<int>(FItems.size());
    if (n > FVisibleCount) {
        beginInsertRows({}, FVisibleCount, n - 1);
        FVisibleCount = n;
        endInsertRows();
    }
}

// FNextSerial keeps counting across a clear. Row numbers start again at 0, but a new item never
// gets an old serial, so it cannot hit a cached image of a removed one. An open bracket stays open
// as well.
void TThumbListModel::Clear() {
    beginResetModel();
    FItems.clear();
    FItems.shrink_to_fit();
    FVisibleCount = 0;
    FDataBytes = 0;
    endResetModel();
}

void TThumbListModel::AddItem(QByteArray data, int tag) {
    // The size is read before the next line moves the data away.
    FDataBytes += data.size();
    FItems.push_back({std::move(data), tag, FNextSerial++});
    if (FUpdateDepth == 0)
        commitPending();
}

int TThumbListModel::ItemCount() const { return static_cast<int>(FItems.size()); }

// ---- delegate ---------------------------------------------------------------------------

TThumbDelegate::TThumbDelegate(const TThumbListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), FModel(model) {
    SetCacheLimitBytes(kDefaultCacheBytes);
}

// The cache counts in KiB, so the default of 192 MiB becomes a maximum cost of 196608.
void TThumbDelegate::SetCacheLimitBytes(qint64 bytes) { FCache.setMaxCost(static_cast<qsizetype>(bytes / 1024)); }

// Looks in the cache first and decodes on a miss. The row is checked against ItemCount, since Item
// does no range check of its own.
QImage TThumbDelegate::DecodedImage(int row, QSize box) const {
    if (row < 0 || row >= FModel->ItemCount() || box.isEmpty())
        return {};
    const TBrowserItem& item = FModel->Item(row);
    const quint64 key = cacheKey(item.Serial, box);
    if (const QImage* hit = FCache.object(key))
        return *hit;
    ++FDecodes;
    const auto data = bytesOf(item.Data);
    QImage img = DecodeImageData(data, ThumbKindOf(data), box);
    // Failures are cached too (as a null image), so a bad item is not decoded on every paint.
    const qsizetype cost = std::max<qsizetype>(1, img.sizeInBytes() / 1024);
    // The cache owns the copy and may delete it at once if its cost exceeds the limit, which is
    // why the local img is returned and not the inserted pointer. A failed decode costs 1, so
    // failures also count towards the limit and can be evicted.
    FCache.insert(key, new QImage(img), cost);
    return img;
}

QSize TThumbDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return FCellSize; }

// The picture gets the cell less the margin on each side: a 160 x 160 cell leaves 152 x 152, which
// is also the size it is decoded for. Save and restore keep the pen and brush of an unreadable
// item from leaking into the next one.
void TThumbDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect cell = option.rect.adjusted(kCellMargin, kCellMargin, -kCellMargin, -kCellMargin);
    if (cell.isEmpty())
        return;
    painter->save();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    const QImage img = DecodedImage(index.row(), cell.size());
    if (img.isNull()) {
        // Stored data that does not decode: say so instead of leaving a blank.
        painter->setPen(QPen(option.palette.color(QPalette::Mid), 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so both
        // are reduced to stay inside the cell.
        painter->drawRect(cell.adjusted(0, 0, -1, -1));
        painter->drawLine(cell.topLeft(), cell.bottomRight());
        painter->drawLine(cell.topRight(), cell.bottomLeft());
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(cell, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Bild nicht lesbar"));
    } else {
        // Large pictures shrink to fit and small ones are not enlarged. In a 152 x 152 cell, 304 x
        // 152 becomes 152 x 76, while 40 x 30 stays as it is and is drawn 56 pixels in and 61
        // down.
        const QSize s = img.size().scaled(cell.size(), Qt::KeepAspectRatio).boundedTo(img.size());
        const QRect target(cell.x() + (cell.width() - s.width()) / 2, cell.y() + (cell.height() - s.height()) / 2,
                           s.width(), s.height());
        painter->drawImage(target, img);
    }
    painter->restore();
}

// ---- view -------------------------------------------------------------------------------

TImageBrowser::TImageBrowser(QWidget* parent)
    : QListView(parent), FModel(new TThumbListModel(this)), FDelegate(new TThumbDelegate(FModel, this)) {
    setModel(FModel);
    setItemDelegate(FDelegate);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Scrolling without a scroll bar: wheel, keys and the navigator move the hidden one.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);

    // A child of the viewport, so it shares its coordinates with the grid it covers. The event
    // filter is needed because clicks on it go to the label first.
    FZoom = new QLabel(viewport());
    FZoom->setObjectName(QStringLiteral("BrowserZoom"));
    FZoom->setAlignment(Qt::AlignCenter);
    FZoom->setAutoFillBackground(true);
    FZoom->hide();
    FZoom->installEventFilter(this);

    // The footer: a strip of its own below the items, so the navigator covers none.
    FFooter = new QWidget(this);
    FFooter->setObjectName(QStringLiteral("BrowserFooter"));
    FFooter->setAutoFillBackground(true);
    auto* footer = new QHBoxLayout(FFooter);
    footer->setContentsMargins(0, 0, 0, 0);
    FNavigator = new QWidget(FFooter);
    FNavigator->setObjectName(QStringLiteral("BrowserNavigator"));
    footer->addStretch();
    footer->addWidget(FNavigator);
    footer->addStretch();
    auto* nav = new QHBoxLayout(FNavigator);
    nav->setContentsMargins(4, 2, 4, 2);
    // Builds one navigator button; the order of the calls below is the order on screen.
    auto button = [this, nav](QStyle::StandardPixmap icon, const QString& hint, auto slot) {
        auto* b = new QToolButton(FNavigator);
        b->setIcon(style()->standardIcon(icon, nullptr, this));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, slot);
        nav->addWidget(b);
        return b;
    };
    FPrevPage = button(QStyle::SP_ArrowUp, QStringLiteral("vorherige Seite"), &TImageBrowser::PreviousPage);
    FPrevImage = button(QStyle::SP_ArrowLeft, QStringLiteral("vorheriges Bild"), &TImageBrowser::PreviousImage);
    FNextImage = button(QStyle::SP_ArrowRight, QStringLiteral("nächstes Bild"), &TImageBrowser::NextImage);
    FNextPage = button(QStyle::SP_ArrowDown, QStringLiteral("nächste Seite"), &TImageBrowser::NextPage);
    FNavigator->hide();
    // The strip keeps its height while the navigator hides, so the items do not jump.
    setViewportMargins(0, 0, 0, FNavigator->sizeHint().height());

    // A reset invalidates the zoomed row, so the zoom has to close with it.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        CloseZoom();
        UpdateNavigator();
    });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, &TImageBrowser::UpdateNavigator);
    // Whether paging is possible depends on the scroll range, which also changes on resize and
    // relayout, not just when items arrive.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &TImageBrowser::UpdateNavigator);
    // Comes last because relayout places FZoom and FFooter, which must exist by then.
    relayout();
}

void TImageBrowser::SetColumns(int columns) {
    columns = std::clamp(columns, 1, 64);
    if (columns == FColumns)
        return;
    FColumns = columns;
    relayout();
}

// Derives square cells from the viewport width: 801 pixels and 5 columns give 800 / 5 = 160. Below
// 16 pixels a cell shrinks no further, so a narrow view wraps into fewer columns than FColumns.
// The overlays are placed even if the cell size is unchanged, since the height may have changed.
void TImageBrowser::relayout() {
    // Cells fill the width exactly; no scroll bar takes room from them.
    const int avail = std::max(FColumns, viewport()->width() - 1);
    const int side = std::max(16, avail / FColumns);
    const QSize cell(side, side);
    if (cell != gridSize()) {
        FDelegate->SetCellSize(cell);
        setGridSize(cell);
        doItemsLayout();
    }
    layoutOverlays();
}

// The zoomed picture was decoded for the old viewport size, so it is fetched again for the new
// one.
void TImageBrowser::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    relayout();
    if (FZoomRow >= 0)
        showZoom();
}

void TImageBrowser::layoutOverlays() {
    FZoom->setGeometry(viewport()->rect());
    const QRect vp = viewport()->geometry();
    // The footer is a child of the browser, not of the viewport, hence the viewport's geometry in
    // browser coordinates. QRect::bottom() is the last row inside, so + 1 is the first row of the
    // margin.
    FFooter->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), viewportMargins().bottom());
}

int TImageBrowser::FindItemOnXY(QPoint viewportPos) const {
    if (FZoomRow >= 0) {
        // The zoomed picture covers the grid: the cells under it are hidden and do not count.
        const QPixmap pix = FZoom->pixmap();
        if (pix.isNull())
            return FZoom->geometry().contains(viewportPos) ? FZoomRow : -1;
        // The label centres its pixmap, so the drawn area is rebuilt as a rectangle of the
        // pixmap's logical size around the label's centre.
        QRect drawn(QPoint(), pix.deviceIndependentSize().toSize());
        drawn.moveCenter(FZoom->geometry().center());
        return drawn.contains(viewportPos) ? FZoomRow : -1;
    }
    const QModelIndex idx = indexAt(viewportPos);
    if (!idx.isValid())
        return -1;
    // indexAt answers for the whole grid cell; only the drawn item counts.
    return visualRect(idx).contains(viewportPos) ? idx.row() : -1;
}

int TImageBrowser::SelectedItem() const {
    if (FZoomRow >= 0)
        return FZoomRow;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Context menu events can reach the browser itself or its viewport, so viewportEvent notes the
// reason too. The flag is set before the base class runs, because that emits
// customContextMenuRequested and a connected slot may ask ContextMenuByKeyboard.
bool TImageBrowser::event(QEvent* e) {
    if (e->type() == QEvent::ContextMenu)
        FMenuByKeyboard = static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard;
    return QListView::event(e);
}

bool TImageBrowser::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ContextMenu)
        FMenuByKeyboard = static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard;
    return QListView::viewportEvent(e);
}

void TImageBrowser::ZoomItem(int row) {
    if (row < 0 || row >= FModel->rowCount())
        return;
    // Set before the current index changes, so a slot reacting to that change already gets the new
    // row from SelectedItem.
    FZoomRow = row;
    setCurrentIndex(FModel->index(row));
    showZoom();
}

void TImageBrowser::showZoom() {
    // Leaves 8 pixels free on each side of the picture.
    const QSize box = viewport()->size() - QSize(16, 16);
    const QImage img = FDelegate->DecodedImage(FZoomRow, box);
    QPalette pal = FZoom->palette();
    QColor bg = palette().color(QPalette::Base);
    // Slightly transparent, so the grid stays faintly visible behind the picture.
    bg.setAlpha(235);
    pal.setColor(QPalette::Window, bg);
    FZoom->setPalette(pal);
    if (img.isNull()) {
        // Without a pixmap FindItemOnXY counts the whole label as the item.
        FZoom->setPixmap({});
        FZoom->setText(QStringLiteral("Bild nicht lesbar"));
    } else {
        FZoom->setPixmap(QPixmap::fromImage(img));
    }
    FZoom->setGeometry(viewport()->rect());
    FZoom->show();
    FZoom->raise();
    UpdateNavigator();
}

void TImageBrowser::CloseZoom() {
    // Must come before UpdateNavigator, which reads it.
    FZoomRow = -1;
    FZoom->hide();
    FZoom->clear();
    UpdateNavigator();
}

void TImageBrowser::NextImage() {
    const int n = FModel->rowCount();
    if (n == 0)
        return;
    // Starts from the zoomed row, else from the current one. With no current index row() is -1, so
    // the first step lands on 0; at the last item the row stays put.
    const int row = std::min(n - 1, std::max(0, (FZoomRow >= 0 ? FZoomRow : currentIndex().row()) + 1));
    setCurrentIndex(FModel->index(row));
    scrollTo(FModel->index(row));
    if (FZoomRow >= 0)
        ZoomItem(row);
}

void TImageBrowser::PreviousImage() {
    const int n = FModel->rowCount();
    if (n == 0)
        return;
    const int cur = FZoomRow >= 0 ? FZoomRow : currentIndex().row();
    const int row = std::max(0, cur < 0 ? 0 : cur - 1);
    setCurrentIndex(FModel->index(row));
    scrollTo(FModel->index(row));
    if (FZoomRow >= 0)
        ZoomItem(row);
}

void TImageBrowser::NextPage() {
    // Paging moves the grid, so the overlay hiding it has to go first.
    CloseZoom();
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
}

void TImageBrowser::PreviousPage() {
    CloseZoom();
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
}

// With several pictures that all fit, the navigator appears only during a zoom, and then with its
// page buttons disabled.
void TImageBrowser::UpdateNavigator() {
    const int n = FModel->rowCount();
    const bool scrolls = verticalScrollBar()->maximum() > 0;
    const bool needed = n > 1 && (scrolls || FZoomRow >= 0);
    FPrevPage->setEnabled(scrolls);
    FNextPage->setEnabled(scrolls);
    FNavigator->setVisible(needed);
}

void TImageBrowser::keyPressEvent(QKeyEvent* e) {
    if (FZoomRow >= 0) {
        switch (e->key()) {
        case Qt::Key_Escape: CloseZoom(); return;
        case Qt::Key_Right: NextImage(); return;
        case Qt::Key_Left: PreviousImage(); return;
        default: break;
        }
    }
    QListView::keyPressEvent(e);
}

void TImageBrowser::mouseReleaseEvent(QMouseEvent* e) {
    // The base class finishes its own selection handling before the zoom opens.
    QListView::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const int row = FindItemOnXY(e->position().toPoint());
    if (row >= 0)
        ZoomItem(row);
}

bool TImageBrowser::eventFilter(QObject* watched, QEvent* e) {
    // A click on the zoomed picture closes it again.
    if (watched == FZoom && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        CloseZoom();
        // Consuming the event keeps the release from passing on to the viewport, where
        // mouseReleaseEvent would zoom the cell under the pointer again.
        return true;
    }
    return QListView::eventFilter(watched, e);
}

} // namespace orv
