// The window's makeup: controls, captions, hints, pictures, menus and their start state.
#include "ImageCollection.h"
#include "UiTexts.h"
#include "uMain.h"

#include "WindowTexts.h"

#include <QApplication>
#include <QHeaderView>
#include <QTabBar>

namespace orv {

namespace {

// Client size of a page in the window's design, the base of the anchors on the pages.
const QSize PageDesignSize(797, 362);
// Design size of the button bars on the second and third page. It is as wide as PageDesignSize, so
// the rectangles given to Place on a bar count from the same left and right edges as those on a
// page.
const QSize ToolbarDesignSize(797, 57);
const TMargins ToolbarButtonMargins{3, 4, 3, 4};

const QString InfoHtml = QString::fromUtf8(texts::DatabaseListInfo);

// With a null parent the button has no owner yet; such callers hand it to a panel through Align or
// Place straight afterwards. An empty hint leaves the tool tip unset, as for the cancel buttons.
TButton* makeButton(const QString& caption, const QString& hint, QWidget* parent) {
    auto* b = new TButton(caption, parent);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// The bar starts hidden and without its own percentage text, because a label beside it carries the
// wording. FillImageBrowser hands pbLoad and lblLoad to its TLongJob as such a pair.
QProgressBar* makeProgressBar(QWidget* parent) {
    auto* p = new QProgressBar(parent);
    p->setTextVisible(false);
    p->hide();
    return p;
}

// The text is only a filler behind a hidden label; a long loop supplies the real wording, as
// FillImageBrowser does with LabelFormat.
QLabel* makeProgressLabel(QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("aaa"), parent);
    l->hide();
    return l;
}

} // namespace

void TFormMain::CreateControls() {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Orvanta"));
    QFont f = QApplication::font();
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    f.setPointSize(8);
    setFont(f);
    VirtualImageList1 = ImageCollectionIcons(QSize(32, 32));

    auto* client = new TDesignPanel(QSize(805, 431), this);
    setCentralWidget(client);
    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setIconSize(QSize(28, 28));
    PageControl1->setDocumentMode(false);
    StatusBar1 = new TStatusBar(client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->Panels = {
        {Tx(texts::StatusNoDatabase), 1000, Qt::AlignLeft, TStatusPanel::TBevel::Lowered, Qt::ElideMiddle, {}},
        {Tx(texts::StatusNoPictures), 200, Qt::AlignRight, TStatusPanel::TBevel::Raised, Qt::ElideNone, {}},
    };
    client->Align(StatusBar1, TAlign::Bottom, StatusBar1->sizeHint().height(), TMargins{});
    client->Align(PageControl1, TAlign::Client, 0);

    CreateMenus();
    CreatePage0();
    CreatePage1();
    CreatePage2();
    CreateRecordsPage();
    CreateDetailsPane();

    // The caption button "Menü" at the window's top left, a split button that drops down pmMain.
    btnMenu = new QToolButton(PageControl1);
    btnMenu->setObjectName(QStringLiteral("scStyledForm1"));
    btnMenu->setText(Tx(texts::MenuButton));
    btnMenu->setPopupMode(QToolButton::MenuButtonPopup);
    btnMenu->setAutoRaise(true);
    btnMenu->setMenu(pmMain);
    btnMenu->setContentsMargins(0, 2, 0, 2);
    connect(btnMenu, &QToolButton::clicked, btnMenu, &QToolButton::showMenu);
    // From the keyboard too: F10 and Alt+M drop the menu down wherever the focus is.
    auto* openMenu = new QAction(this);
    openMenu->setObjectName(QStringLiteral("acOpenMenu"));
    openMenu->setShortcuts({QKeySequence(Qt::Key_F10), QKeySequence(Qt::AltModifier | Qt::Key_M)});
    openMenu->setShortcutContext(Qt::WindowShortcut);
    addAction(openMenu);
    connect(openMenu, &QAction::triggered, btnMenu, &QToolButton::showMenu);
    PageControl1->setCornerWidget(btnMenu, Qt::TopLeftCorner);

    connect(StatusBar1, &TStatusBar::Resized, this, &TFormMain::StatusBar1Resize);
    resize(805, 431);
    setMinimumSize(600, 470);
}

void TFormMain::CreateMenus() {
    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    miSaveImage = PopupMenu1->addAction(Tx(texts::MenuSaveImage));
    miSaveImage->setObjectName(QStringLiteral("miSaveImage"));
    connect(miSaveImage, &QAction::triggered, this, &TFormMain::miSaveImageClick);

    // ActionList1: the help action answers F1 anywhere in the window.
    acCallHelp = new QAction(Tx(texts::MenuHelp), this);
    acCallHelp->setObjectName(QStringLiteral("acCallHelp"));
    acCallHelp->setShortcut(QKeySequence(Qt::Key_F1));
    acCallHelp->setShortcutContext(Qt::WindowShortcut);
    addAction(acCallHelp);
    connect(acCallHelp, &QAction::triggered, this, &TFormMain::acCallHelpExecute);

    // Ctrl+PgDn and Ctrl+PgUp change pages from any control, as Ctrl+Tab does; the page
    // control alone knows only Ctrl+Tab.
    for (const auto& [key, step] : {std::pair{Qt::Key_PageDown, 1}, std::pair{Qt::Key_PageUp, -1}}) {
        auto* page = new QAction(this);
        page->setShortcut(QKeySequence(Qt::ControlModifier | key));
        page->setShortcutContext(Qt::WindowShortcut);
        addAction(page);
        connect(page, &QAction::triggered, this, [this, step = step] {
            const int n = PageControl1->count();
            PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + n) % n);
            // The focus may have been on the page that went: Tab then starts on the new one.
            if (auto* tabs = PageControl1->findChild<QTabBar*>())
                tabs->setFocus(Qt::TabFocusReason);
        });
    }

    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    miSaveReport = pmMain->addAction(Tx(texts::MenuSaveReport));
    miSaveReport->setObjectName(QStringLiteral("miSaveReport"));
    miSaveReport->setEnabled(false); // no database yet
    connect(miSaveReport, &QAction::triggered, this, &TFormMain::miSaveReportClick);
    connect(pmMain, &QMenu::aboutToShow, this, &TFormMain::UpdateReportAction);
    CreateImageAction();
    CreateSearchIndexAction();
    miEntryNames = pmMain->addAction(Tx(texts::MenuEntryNames));
    miEntryNames->setObjectName(QStringLiteral("miEntryNames"));
    miEntryNames->setCheckable(true); // off: the random names the window always gave
    OnlineHilfe1 = acCallHelp;
    pmMain->addAction(OnlineHilfe1);
    miUpdateCheck = pmMain->addAction(Tx(texts::MenuUpdateCheck));
    miUpdateCheck->setObjectName(QStringLiteral("miUpdateCheck"));
    N1 = pmMain->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    ber1 = pmMain->addAction(Tx(texts::MenuAbout));
    ber1->setObjectName(QStringLiteral("ber1"));
    connect(miUpdateCheck, &QAction::triggered, this, &TFormMain::miUpdateCheckClick);
    connect(ber1, &QAction::triggered, this, &TFormMain::ber1Click);

    Open.DefaultExt = QStringLiteral("db");
    FileOpenDialog1.Title = Tx(texts::TargetForPictures);
}

void TFormMain::CreatePage0() {
    auto* page = new TDesignPanel(PageDesignSize);
    TabSheet1 = page;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(page, VirtualImageList1.value(0), Tx(texts::PageDatabases));

    pnlToolbar = new TDesignPanel(QSize(PageDesignSize.width(), 292));
    pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
    // White, whatever the style: the information text is written for a white ground.
    // Painted, not set in the palette, so the list keeps the style's colours.
    pnlToolbar->Fill = Qt::white;
    page->Align(pnlToolbar, TAlign::Top, 292);

    NGHTMLLabel1 = new QLabel(InfoHtml);
    NGHTMLLabel1->setObjectName(QStringLiteral("NGHTMLLabel1"));
    NGHTMLLabel1->setTextFormat(Qt::RichText);
    NGHTMLLabel1->setWordWrap(true);
    NGHTMLLabel1->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    NGHTMLLabel1->setContentsMargins(4, 4, 4, 0);
    QPalette black = NGHTMLLabel1->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    black.setColor(QPalette::Text, Qt::black);
    NGHTMLLabel1->setPalette(black);
    pnlToolbar->Align(NGHTMLLabel1, TAlign::Top, 120);

    lvThumbDBs = new TListView();
    lvThumbDBs->setObjectName(QStringLiteral("lvThumbDBs"));
    lvThumbDBs->setColumnCount(4);
    lvThumbDBs->setHorizontalHeaderLabels(
        {QStringLiteral("#"), Tx(texts::ListColumnName), Tx(texts::ListColumnDescription), Tx(texts::ListColumnSize)});
    lvThumbDBs->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    lvThumbDBs->setColumnWidth(0, 30);
    for (int c = 1; c < 4; ++c)
        lvThumbDBs->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    lvThumbDBs->Hint = Tx(texts::ListHint);
    pnlToolbar->Align(lvThumbDBs, TAlign::Client, 0);
    connect(lvThumbDBs, &TListView::DblClick, this, &TFormMain::lvThumbDBsDblClickAt);
    connect(lvThumbDBs, &TListView::EnterPressed, this, &TFormMain::lvThumbDBsEnter);

    Button1 = makeButton(Tx(texts::ChooseDatabase), Tx(texts::ChooseDatabaseHint), page);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setIcon(VirtualImageList1.value(3));
    Button1->setIconSize(QSize(32, 32));
    // Fonts other than the design's may need more room: the button grows to the left.
    const int button1Width = std::max(274, Button1->sizeHint().width());
    page->Place(Button1, QRect(519 + 274 - button1Width, 307, button1Width, 48), akRight | akBottom);
    connect(Button1, &QPushButton::clicked, this, &TFormMain::Button1Click);

    lblLoad = makeProgressLabel(page);
    lblLoad->setObjectName(QStringLiteral("lblLoad"));
    lblLoad->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    page->Place(lblLoad, QRect(3, 316, 378, 14), akLeft | akRight | akBottom);
    pbLoad = makeProgressBar(page);
    pbLoad->setObjectName(QStringLiteral("pbLoad"));
    page->Place(pbLoad, QRect(0, 333, 300, 17), akLeft | akRight | akBottom);
    btnCancel2 = makeButton(Tx(texts::Cancel), {}, page);
    btnCancel2->setObjectName(QStringLiteral("btnCancel2"));
    btnCancel2->hide();
    page->Place(btnCancel2, QRect(306, 333, 75, 17), akRight | akBottom);
    connect(btnCancel2, &QPushButton::clicked, this, &TFormMain::btnCancelClick);
}

void TFormMain::CreatePage1() {
    auto* page = new TDesignPanel(PageDesignSize);
    tsBildbrowser = page;
    tsBildbrowser->setObjectName(QStringLiteral("tsBildbrowser"));
    PageControl1->addTab(page, VirtualImageList1.value(4), Tx(texts::PageBrowser));

    Panel1 = new TDesignPanel(ToolbarDesignSize);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    page->Align(Panel1, TAlign::Top, 57);

    btnSaveAll2 = makeButton(Tx(texts::SaveAll), Tx(texts::SaveAllHint), nullptr);
    btnSaveAll2->setObjectName(QStringLiteral("btnSaveAll2"));
    btnSaveAll2->Tag = 1;
    btnSaveAll2->setIcon(VirtualImageList1.value(1));
    btnSaveAll2->setIconSize(QSize(32, 32));
    btnSaveAll2->setEnabled(false);
    Panel1->Align(btnSaveAll2, TAlign::Left, 189, ToolbarButtonMargins);
    connect(btnSaveAll2, &QPushButton::clicked, this, [this] { btnSaveAllClick(btnSaveAll2); });

    btnRefresh = makeButton({}, Tx(texts::Refresh), nullptr);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setIcon(VirtualImageList1.value(7));
    btnRefresh->setIconSize(QSize(32, 32));
    Panel1->Align(btnRefresh, TAlign::Right, 65, ToolbarButtonMargins);
    connect(btnRefresh, &QPushButton::clicked, this, &TFormMain::btnRefreshClick);

    cbNoAutoload = new TWrapCheckBox(Tx(texts::NoAutoload));
    cbNoAutoload->setObjectName(QStringLiteral("cbNoAutoload"));
    Panel1->Place(cbNoAutoload, QRect(208, 4, 181, 47));

    Label2 = new QLabel(Tx(texts::Columns));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Panel1->Place(Label2, QRect(395, 3, 116, 16));

    tbColumns = new QSlider(Qt::Horizontal);
    tbColumns->setObjectName(QStringLiteral("tbColumns"));
    tbColumns->setRange(3, 10);
    tbColumns->setValue(5);
    tbColumns->setTickPosition(QSlider::TicksBelow);
    tbColumns->setTickInterval(1);
    tbColumns->setPageStep(1);
    Panel1->Place(tbColumns, QRect(395, 19, 116, 32));
    connect(tbColumns, &QSlider::valueChanged, this, &TFormMain::tbColumnsChange);

    AdvSmoothImageListBox1 = new TImageBrowser();
    AdvSmoothImageListBox1->setObjectName(QStringLiteral("AdvSmoothImageListBox1"));
    AdvSmoothImageListBox1->SetColumns(5);
    AdvSmoothImageListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    page->Align(AdvSmoothImageListBox1, TAlign::Client, 0);
    connect(AdvSmoothImageListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        TImageBrowser* browser = AdvSmoothImageListBox1;
        const bool byKeyboard = browser->ContextMenuByKeyboard();
        bool handled = false;
        AdvSmoothImageListBox1ContextPopup(pos, handled, byKeyboard);
        if (handled)
            return;
        QPoint at = browser->viewport()->mapToGlobal(pos);
        if (byKeyboard) {
            // Beside the picture it acts on when that is in sight.
            const QRect cell = browser->visualRect(browser->Model()->index(browser->SelectedItem()));
            const QRect shown = cell.intersected(browser->viewport()->rect());
            at = browser->viewport()->mapToGlobal(shown.isEmpty() ? browser->viewport()->rect().center()
                                                                  : shown.center());
        }
        PopupMenu1->popup(at);
    });
}

void TFormMain::CreatePage2() {
    auto* page = new TDesignPanel(PageDesignSize);
    TabSheet2 = page;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(page, VirtualImageList1.value(5), Tx(texts::PageTiles));

    pnlImageToolbar = new TDesignPanel(ToolbarDesignSize);
    pnlImageToolbar->setObjectName(QStringLiteral("pnlImageToolbar"));
    page->Align(pnlImageToolbar, TAlign::Top, 57);

    btnSaveAll = makeButton(Tx(texts::SaveAll), Tx(texts::SaveAllHint), nullptr);
    btnSaveAll->setObjectName(QStringLiteral("btnSaveAll"));
    btnSaveAll->Tag = 2;
    btnSaveAll->setIcon(VirtualImageList1.value(1));
    btnSaveAll->setIconSize(QSize(32, 32));
    btnSaveAll->setEnabled(false);
    pnlImageToolbar->Align(btnSaveAll, TAlign::Left, 189, ToolbarButtonMargins);
    connect(btnSaveAll, &QPushButton::clicked, this, [this] { btnSaveAllClick(btnSaveAll); });

    btnForward = makeButton(QStringLiteral(">>"), Tx(texts::ForwardHint), nullptr);
    btnForward->setObjectName(QStringLiteral("btnForward"));
    btnForward->setEnabled(false);
    pnlImageToolbar->Align(btnForward, TAlign::Right, 75, ToolbarButtonMargins);
    connect(btnForward, &QPushButton::clicked, this, &TFormMain::btnForwardClick);
    btnBack = makeButton(QStringLiteral("<<"), Tx(texts::BackHint), nullptr);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setEnabled(false);
    pnlImageToolbar->Align(btnBack, TAlign::Right, 75, ToolbarButtonMargins);
    connect(btnBack, &QPushButton::clicked, this, &TFormMain::btnBackClick);

    lblProgress = makeProgressLabel(nullptr);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setAlignment(Qt::AlignCenter);
    pnlImageToolbar->Place(lblProgress, QRect(199, 4, 300, 15), akLeft | akTop | akRight);
    ProgressBar1 = makeProgressBar(nullptr);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    pnlImageToolbar->Place(ProgressBar1, QRect(199, 21, 300, 17), akLeft | akTop | akRight);
    btnCancel = makeButton(Tx(texts::Cancel), {}, nullptr);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->hide();
    pnlImageToolbar->Place(btnCancel, QRect(505, 21, 75, 17), akTop | akRight);
    connect(btnCancel, &QPushButton::clicked, this, &TFormMain::btnCancelClick);

    lblSearchIndex = new QLabel();
    lblSearchIndex->setObjectName(QStringLiteral("lblSearchIndex"));
    lblSearchIndex->setTextFormat(Qt::PlainText); // the file's name comes from the evidence
    lblSearchIndex->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblSearchIndex->hide();
    page->Align(lblSearchIndex, TAlign::Top, lblSearchIndex->sizeHint().height(), TMargins{6, 2, 6, 2});

    StatusBar2 = new TStatusBar();
    StatusBar2->setObjectName(QStringLiteral("StatusBar2"));
    StatusBar2->SimplePanel = true;
    StatusBar2->SizeGrip = false;
    page->Align(StatusBar2, TAlign::Bottom, StatusBar2->sizeHint().height());

    edtPathToStore = new QLineEdit();
    edtPathToStore->setObjectName(QStringLiteral("edtPathToStore"));
    edtPathToStore->setPlaceholderText(Tx(texts::StorePathPlaceholder));
    edtPathToStore->setToolTip(Tx(texts::StorePathHint));
    edtPathToStore->installEventFilter(this);
    page->Align(edtPathToStore, TAlign::Bottom, edtPathToStore->sizeHint().height(), TMargins{});

    AdvSmoothTileList1 = new TTileList();
    AdvSmoothTileList1->setObjectName(QStringLiteral("AdvSmoothTileList1"));
    AdvSmoothTileList1->SetPictureContainer(&GDIPPictureContainer1);
    AdvSmoothTileList1->setContextMenuPolicy(Qt::CustomContextMenu);
    page->Align(AdvSmoothTileList1, TAlign::Client, 0, TMargins{});
    connect(AdvSmoothTileList1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        TTileList* tiles = AdvSmoothTileList1;
        const bool byKeyboard = tiles->ContextMenuByKeyboard();
        bool handled = false;
        AdvSmoothTileList1ContextPopup(pos, handled, byKeyboard);
        if (handled)
            return;
        // From the keyboard, at the tile it acts on.
        const QPoint at = byKeyboard ? tiles->TileRect(tiles->CurrentTile()).center() : pos;
        PopupMenu1->popup(tiles->mapToGlobal(at));
    });
}

} // namespace orv
