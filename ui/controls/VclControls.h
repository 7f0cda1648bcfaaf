// Small controls that give Qt widgets the behaviour the window's design expects of its
// controls: panelled status bar, report list with hot tracking and hit test, wrapping
// check box, buttons and menus with a Tag, and a panel that places children by
// alignment and anchors.
#pragma once

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

namespace orv {

// ---- status bar with panels ---------------------------------------------------------

struct TStatusPanel {
    enum class TBevel { Lowered, Raised, None };
    QString Text;
    int Width = 50;
    Qt::Alignment Alignment = Qt::AlignLeft;
    TBevel Bevel = TBevel::Lowered;
    // How a text wider than the panel is cut; the panel's tooltip then shows Hint (or
    // the whole text when there is no hint).
    Qt::TextElideMode Elide = Qt::ElideNone;
    QString Hint;
};

class TStatusBar : public QWidget {
    Q_OBJECT
public:
    struct TBorders {
        int Horizontal = 0;
        int Vertical = 2;
        int Gap = 2; // between panels
    };

    explicit TStatusBar(QWidget* parent = nullptr);

    std::vector<TStatusPanel> Panels;
    bool SimplePanel = false;
    bool SizeGrip = true;

    QString SimpleText() const { return FSimpleText; }
    void SetSimpleText(const QString& text);
    void SetPanelText(int index, const QString& text);
    void SetPanelWidth(int index, int width);
    QString PanelText(int index) const;
    // Border widths as the status bar control reports them.
    TBorders Borders() const { return {}; }
    // Where panel index lies: panels follow each other, the last one reaches the edge.
    QRect PanelRect(int index) const;
    // Room a panel's text needs to show whole: its width plus the text's padding.
    int PanelTextRoom(const QString& text) const;
    // The text as drawn, cut where the panel is too narrow and it may be elided.
    QString DisplayedText(int index) const;
    bool IsPanelElided(int index) const { return DisplayedText(index) != PanelText(index); }
    // The tooltip a panel shows: empty unless its text is cut.
    QString PanelToolTip(int index) const;
    int PanelAt(QPoint pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void Resized();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    static constexpr int TextPad = 4;
    QString FSimpleText;
};

// ---- report list ----------------------------------------------------------------------

class TListView : public QTableWidget {
    Q_OBJECT
public:
    // Hit-test flags of a point in client coordinates.
    enum THitFlag : unsigned {
        htNowhere = 0x01,
        htOnItemIcon = 0x02,
        htOnItemLabel = 0x04,
        htOnItemStateIcon = 0x08,
        htAbove = 0x10,
        htBelow = 0x20,
        htToRight = 0x40,
        htToLeft = 0x80,
    };
    static constexpr unsigned htOnItem = htOnItemIcon | htOnItemLabel | htOnItemStateIcon;

    explicit TListView(QWidget* parent = nullptr);

    QString Hint; // kept, not shown: hints are off for the list
    int HoverTime = 1;

    // Adds a row of cells: caption first, then the sub-items.
    void AddItem(const QStringList& cells);
    void ClearItems();
    int ItemCount() const { return rowCount(); }
    QString Cell(int row, int column) const;
    // The first selected row, or -1.
    int FirstSelectedRow() const;
    unsigned HitTest(const QPoint& clientPos) const;
    int HotItem() const { return FHotRow; }

signals:
    // A double click, at the point (viewport coordinates) where it happened.
    void DblClick(const QPoint& clientPos);
    // Enter or Return on the list: the keyboard's double click.
    void EnterPressed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void setHot(int row);
    int FHotRow = -1;
    QTimer FHoverTimer;
};

// ---- check box whose caption wraps ----------------------------------------------------

class TWrapCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TWrapCheckBox(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return FCaption; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRect textRect() const;
    QString FCaption;
};

// ---- button and popup menu with a Tag ----------------------------------------------------

class TButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    int Tag = 0;
};

class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;
    int Tag = 0;
};

// ---- panel that lays out its children by alignment and anchors ----------------------------

enum class TAlign { None, Top, Bottom, Left, Right, Client };
enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

struct TMargins {
    int Left = 3, Top = 3, Right = 3, Bottom = 3;
};

class TDesignPanel : public QWidget {
    Q_OBJECT
public:
    // designSize: the panel's client size in the window's design, the base for anchors.
    explicit TDesignPanel(QSize designSize, QWidget* parent = nullptr);

    // Aligned child: takes its share of the edge in the order added (top, bottom, left,
    // right, then client), with margins when given.
    void Align(QWidget* child, TAlign align, int size, std::optional<TMargins> margins = std::nullopt);
    // Anchored child at its design rectangle.
    void Place(QWidget* child, const QRect& designRect, unsigned anchors = akLeft | akTop);
    QSize DesignSize() const { return FDesignSize; }
    // A ground colour of its own, painted under the children without changing the
    // palette they inherit; invalid: none.
    QColor Fill;

    QSize sizeHint() const override { return FDesignSize; }
    QSize minimumSizeHint() const override { return {0, 0}; }

    // Lays out at once (also done on every resize).
    void Relayout();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct TItem {
        QWidget* widget;
        TAlign align;
        int size;
        std::optional<TMargins> margins;
        QRect design;
        unsigned anchors;
    };
    std::vector<TItem> FItems;
    QSize FDesignSize;
};

} // namespace orv
