// The paged tile view: up to four tiles in a 2 x 2 grid, each showing a picture of the
// picture container by name. A tile can be maximised to fill the view and restored.
#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <vector>

namespace orv {

struct TPictureItem {
    QString Name;
    QImage Picture;
};

// Named pictures of the current page (name = the database index in decimal).
class TPictureContainer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Clear() { FItems.clear(); }
    void Add(const QString& name, const QImage& picture) { FItems.push_back({name, picture}); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TPictureItem& Item(int i) const { return FItems[static_cast<std::size_t>(i)]; }
    // The picture of that name, or a null image.
    QImage FindPicture(const QString& name) const;

private:
    std::vector<TPictureItem> FItems;
};

struct TTileContent {
    QString ImageName;
    // A line under the picture (the original path of the file it showed), elided in the
    // middle when it does not fit; the tooltip gives it whole. Empty: no line.
    QString Text{};
    bool ImageStretch = true;
    bool ImageAspectRatio = true;
};

struct TTile {
    int Tag = -1;
    TTileContent Content;
    TTileContent ContentMaximized;
};

class TTileList : public QWidget {
    Q_OBJECT
public:
    explicit TTileList(QWidget* parent = nullptr);

    void SetPictureContainer(const TPictureContainer* container) { FContainer = container; }
    int Columns() const { return 2; }
    int Rows() const { return 2; }

    void Clear();
    void AddTile(const TTile& tile);
    int TileCount() const { return static_cast<int>(FTiles.size()); }
    const TTile& Tile(int i) const { return FTiles[static_cast<std::size_t>(i)]; }
    void SetTile(int i, const TTile& tile);

    // Index of the tile under a point, -1 for empty cells and gaps.
    int XYToTile(QPoint pos) const;
    QRect TileRect(int i) const;
    // The text line as drawn in tile i (elided to its width); empty without text.
    QString ShownText(int i) const;

    void Maximize(int i);
    void Restore();
    int MaximizedTile() const { return FMaximized; }

    // The tile the keyboard is on (arrows move it, Enter maximises it, a click sets it);
    // -1 without tiles. A frame marks it while the list has the focus.
    int CurrentTile() const { return FCurrent < TileCount() ? FCurrent : -1; }
    void SetCurrentTile(int i);
    // Whether the context menu asked for now comes from the keyboard (Menu key, Shift+F10):
    // it then acts on the current tile, wherever the mouse is.
    bool ContextMenuByKeyboard() const { return FMenuByKeyboard; }

signals:
    // A press of the mouse on tile i (not on a gap).
    void TileClicked(int i);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void drawTile(QPainter& p, const TTile& tile, const QRect& r, bool maximized) const;
    const TTileContent& shownContent(int i) const;
    QFont textFont() const;
    QRect textRect(const QRect& tileRect) const;

    const TPictureContainer* FContainer = nullptr;
    std::vector<TTile> FTiles;
    int FMaximized = -1;
    int FCurrent = 0;
    bool FMenuByKeyboard = false;
};

} // namespace orv
