// The image browser: a scrolling grid of every thumbnail of a database. Items keep the
// encoded bytes and the database index (Tag); pixels are decoded only for items on
// screen, at display size, and kept in a cache bounded in bytes.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>

#include <vector>

class QLabel;
class QToolButton;
class QWidget;

namespace orv {

struct TBrowserItem {
    QByteArray Data; // stored image bytes, unchanged
    int Tag = -1;    // index of the entry in the database
    quint64 Serial = 0;
};

class TThumbListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Batch bracket: views see one reset per bracket instead of one per item.
    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return FUpdateDepth > 0; }
    void Clear();
    void AddItem(QByteArray data, int tag);

    int ItemCount() const;
    const TBrowserItem& Item(int row) const { return FItems[static_cast<std::size_t>(row)]; }
    // Total bytes of stored image data held by the items.
    qint64 DataBytes() const { return FDataBytes; }

private:
    void commitPending();

    std::vector<TBrowserItem> FItems;
    int FVisibleCount = 0; // rows the views know of; items added inside a bracket wait
    int FUpdateDepth = 0;
    qint64 FDataBytes = 0;
    quint64 FNextSerial = 1;
};

// Decodes items lazily at the cell's size; pixmaps are cached by item and size.
class TThumbDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TThumbDelegate(const TThumbListModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void SetCellSize(QSize s) { FCellSize = s; }
    QSize CellSize() const { return FCellSize; }
    void SetCacheLimitBytes(qint64 bytes);
    void ClearCache() { FCache.clear(); }
    // Decoded image for a row at a size, through the cache; null if it does not decode.
    QImage DecodedImage(int row, QSize box) const;
    int DecodeCount() const { return FDecodes; }

private:
    const TThumbListModel* FModel;
    QSize FCellSize{160, 160};
    mutable QCache<quint64, QImage> FCache; // cost in KiB
    mutable int FDecodes = 0;
};

class TImageBrowser : public QListView {
    Q_OBJECT
public:
    explicit TImageBrowser(QWidget* parent = nullptr);

    TThumbListModel* Model() const { return FModel; }
    TThumbDelegate* Delegate() const { return FDelegate; }

    int Columns() const { return FColumns; }
    void SetColumns(int columns);
    // Item index at a point of the viewport, or -1. While an item is zoomed, that is the
    // zoomed item where its picture is drawn, and -1 elsewhere.
    int FindItemOnXY(QPoint viewportPos) const;
    // Selected item (the zoomed one while zoomed), or -1.
    int SelectedItem() const;
    // Whether the context menu being requested now comes from the keyboard: its position
    // is then wherever the focus sits (the footer, say), not a picture.
    bool ContextMenuByKeyboard() const { return FMenuByKeyboard; }

    // Zoom: one item drawn large above the others, aspect ratio kept.
    void ZoomItem(int row);
    void CloseZoom();
    int ZoomedItem() const { return FZoomRow; }

    // Footer strip below the items, and its navigator, which hides when there is
    // nothing to move to.
    void NextImage();
    void PreviousImage();
    void NextPage();
    void PreviousPage();
    QWidget* Footer() const { return FFooter; }
    QWidget* Navigator() const { return FNavigator; }
    void UpdateNavigator();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void relayout();
    void layoutOverlays();
    void showZoom();

    TThumbListModel* FModel;
    TThumbDelegate* FDelegate;
    int FColumns = 5;
    int FZoomRow = -1;
    bool FMenuByKeyboard = false;
    QLabel* FZoom = nullptr;
    QWidget* FFooter = nullptr;
    QWidget* FNavigator = nullptr;
    QToolButton* FPrevImage = nullptr;
    QToolButton* FNextImage = nullptr;
    QToolButton* FPrevPage = nullptr;
    QToolButton* FNextPage = nullptr;
};

} // namespace orv
