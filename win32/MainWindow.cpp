// Creation, layout, message handling, settings, single instance and closing of the window.
#include "MainWindow.h"

#include "UpdateFlow.h"

#include "Colors.h"
#include "Dialogs.h"
#include "Ids.h"
#include "InfoText.h"
#include "Text.h"

#include "WindowTexts.h"

#include "ContextMenus.h"
#include "DatabaseOpening.h"
#include "IniFile.h"
#include "RecordsView.h"
#include "SearchPaths.h"
#include "Styles.h"

#include "UDirectories.h"
#include "VLBaseUtils.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>

namespace orv::win {

namespace {

// TRgba holds red above green above blue, while a COLORREF has red in its lowest byte, so the
// parts are taken out and put together again: 0x123456 becomes RGB(0x12, 0x34, 0x56), which is
// 0x563412. Without a value the fallback is returned unchanged.
COLORREF colorOf(std::optional<TRgba> rgba, COLORREF fallback) {
    if (!rgba)
        return fallback;
    return RGB((*rgba >> 16) & 0xFF, (*rgba >> 8) & 0xFF, *rgba & 0xFF);
}

// Starts from the defaults of TSkinColors and replaces what the chosen style sheet names. Each
// line passes the present value as the fallback, so a role the sheet lacks keeps its default.
TSkinColors activeColors() {
    TSkinColors c;
    TStyleRegistry registry;
    std::wstring exe(32768, L'\0');
    // The call returns the length it wrote, and the resize cuts the large buffer down to the real
    // path.
    exe.resize(::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    registry.LoadThemes(GetExeFolder(PathOf(exe)));
    const std::string name = styles::ReadName(styles::IniFilePath(GetRoamingAppDataDir()));
    const TStyleSheet* sheet = registry.Find(name);
    // An unknown or missing style name falls back to the built-in sheet, so sheet is not null
    // below.
    if (!sheet)
        sheet = &BuiltInStyleSheet();
    c.Dark = sheet->Dark;
    c.Window = colorOf(sheet->Role("Window"), c.Window);
    c.WindowText = colorOf(sheet->Role("WindowText"), c.WindowText);
    c.Base = colorOf(sheet->Role("Base"), c.Base);
    c.Text = colorOf(sheet->Role("Text"), c.Text);
    c.ButtonText = colorOf(sheet->Role("ButtonText"), c.ButtonText);
    c.Highlight = colorOf(sheet->Role("Highlight"), c.Highlight);
    c.HighlightedText = colorOf(sheet->Role("HighlightedText"), c.HighlightedText);
    // Three steps: scButtonNormal wins, then the Button role, then the default.
    c.Button = colorOf(sheet->Color("scButtonNormal"), colorOf(sheet->Role("Button"), c.Button));
    c.ToolBarGradientBase = colorOf(sheet->Color("scToolBarGradientBase"), c.ToolBarGradientBase);
    c.ToolBarGradientEnd = colorOf(sheet->Color("scToolBarGradientEnd"), c.ToolBarGradientEnd);
    return c;
}

} // namespace

// The style is read at the first call and kept for the life of the process, so a change to the
// style file shows after a restart.
const TSkinColors& SkinColors() {
    static const TSkinColors colors = activeColors();
    return colors;
}

// Made at first use and shared: the window class, the tabs and the answers to WM_CTLCOLORSTATIC
// all use this one handle, so a caller must not delete it.
HBRUSH WindowBrush() {
    static HBRUSH b = ::CreateSolidBrush(SkinColors().Window);
    return b;
}

HBRUSH BaseBrush() {
    static HBRUSH b = ::CreateSolidBrush(SkinColors().Base);
    return b;
}

// activeColors sets no InfoBack, so this panel keeps the default colour in every style.
HBRUSH InfoBrush() {
    static HBRUSH b = ::CreateSolidBrush(SkinColors().InfoBack);
    return b;
}

namespace {

// The design's sizes (96 DPI) of the window and its toolbars.
constexpr int DesignWidth = 805;
constexpr int DesignHeight = 431;
constexpr int MinWidth = 600;
// More than DesignHeight, so Create's std::max picks 470 and the window opens at 805 x 470 at 96
// DPI.
constexpr int MinHeight = 470;
constexpr int ToolbarHeight = 57;
// Text and list together: 292 less the 120 of the text leaves 172 for the list.
constexpr int InfoPanelHeight = 292;
constexpr int InfoTextHeight = 120;
// WM_TIMER compares its wParam with this id before it calls the running job's OnTick.
constexpr UINT_PTR JobTimer = 1;

std::wstring exeName() {
    std::wstring name(32768, L'\0');
    name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    return name;
}

// A click into the standard folder's field opens the folder picker.
LRESULT CALLBACK pathFieldProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    // Posted, not sent, so the edit control finishes with the click below before the picker opens.
    if (msg == WM_LBUTTONUP)
        ::PostMessageW(::GetParent(hwnd), WM_COMMAND, CmdChooseStorePath, 0);
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}

BOOL CALLBACK setFontOf(HWND child, LPARAM font) {
    ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    // TRUE keeps EnumChildWindows going to the next child.
    return TRUE;
}

// The row of tabs on the window's colour, not the system's.
LRESULT CALLBACK tabsProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_ERASEBKGND) {
        RECT r{};
        ::GetClientRect(hwnd, &r);
        ::FillRect(reinterpret_cast<HDC>(wp), &r, WindowBrush());
        // Nonzero tells Windows that the background is done; otherwise it would still count as
        // needing an erase.
        return 1;
    }
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}

} // namespace

TMainWindow::TMainWindow() = default;

TMainWindow::~TMainWindow() {
    // Cancel comes before join, because join waits until the thread has returned and would
    // otherwise sit through the whole job. Both threads have to end in this body, since the
    // members they may use are destroyed right after it.
    if (FRecordsTask && FRecordsThread.joinable()) {
        FRecordsTask->job->Cancel();
        FRecordsThread.join();
    }
    if (FRunning && FRunning->Thread.joinable()) {
        FRunning->Job->Cancel();
        FRunning->Thread.join();
    }
    if (FAccelerators)
        ::DestroyAcceleratorTable(FAccelerators);
}

// Returns false when another instance is already running or the window could not be made;
// otherwise the window is shown and Run can follow. The steps build on each other: the instance
// check comes before any window, the controls before the style and the settings that are written
// into them, and the final size last.
bool TMainWindow::Create(int show) {
    FExeName = exeName();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = WindowBrush();
    wc.lpszClassName = ClassName;
    ::RegisterClassExW(&wc);
    TImageGrid::Register();
    TTileView::Register();

    // 1. single instance: a second start hands over to the first and ends.
    InstanceMutex = ::CreateMutexW(nullptr, FALSE, Wide(std::string_view(InstanceMutexName)).c_str());
    // CreateMutexW also returns a handle when the mutex exists already, so the handle alone proves
    // nothing; the last error tells the two cases apart.
    const bool lockTaken = InstanceMutex && ::GetLastError() != ERROR_ALREADY_EXISTS;
    // The second argument says that someone else has the mutex. Access denied counts too: the
    // mutex is there, but this process may not open it.
    if (!IsFirstInstance(lockTaken, !lockTaken && (InstanceMutex || ::GetLastError() == ERROR_ACCESS_DENIED))) {
        if (InstanceMutex)
            ::CloseHandle(InstanceMutex);
        InstanceMutex = nullptr;
        // The first window may still be on its way up.
        for (int tries = 0; tries < 20; ++tries) {
            // Up to 20 looks with 100 ms between them, about two seconds. If no window turns up,
            // this start still ends and hands nothing over.
            if (HWND first = ::FindWindowW(ClassName, nullptr)) {
                SignalFirstInstance(first);
                break;
            }
            ::Sleep(100);
        }
        return false;
    }

    Hwnd = ::CreateWindowExW(WS_EX_CONTROLPARENT, ClassName, L"Orvanta", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             CW_USEDEFAULT, CW_USEDEFAULT, DesignWidth, DesignHeight, nullptr, nullptr, wc.hInstance,
                             this);
    if (!Hwnd)
        return false;
    // WM_SIZE has already arrived during CreateWindowExW and was passed over for lack of controls;
    // the first real layout comes with ShowPage below. ApplyDarkStyle sends messages to the lists
    // and bars, so it has to follow this call.
    CreateControls();
    CreateMenus();
    ApplyDarkStyle();
    InitUpdate();
    // InitSettings goes first because ShowPage and its Layout read FDetailsShown. After an
    // exception the rest of the block is skipped, but the window is still sized and shown below.
    try {
        InitSettings();
        EnableUpdateCommand();
        ShowPage(0);
        FillThumbDBList();
    } catch (const EDirectoryError& e) {
        ShowError(Hwnd, Wide(e.Text())); // the window still opens, with an empty list
    } catch (const std::exception& e) {
        ShowException(Hwnd, e);
    }

    // Centred on the screen, at the design's size for the monitor's DPI.
    const UINT dpi = DpiOf(Hwnd);
    const int w = Scaled(std::max(DesignWidth, MinWidth), dpi);
    const int h = Scaled(std::max(DesignHeight, MinHeight), dpi);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::SetWindowPos(Hwnd, nullptr, work.left + (work.right - work.left - w) / 2,
                   work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER);
    ::ShowWindow(Hwnd, show);
    ::UpdateWindow(Hwnd);
    ::SetFocus(lvThumbDBs.Hwnd); // the keys start on the list
    // Posted, so the work starts from the message loop in Run, when the window is already on
    // screen. Clearing the flag first makes it happen once.
    if (FbAnwendungStartet) {
        FbAnwendungStartet = false;
        ::PostMessageW(Hwnd, WM_STARTUP_MESSAGE, 0, 0);
    }
    return true;
}

int TMainWindow::Run() {
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; the loop ends on both.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The accelerators see each message first, so Ctrl+Tab changes the page before the dialog
        // handling can take the Tab key.
        if (FAccelerators && ::TranslateAcceleratorW(Hwnd, FAccelerators, &msg))
            continue;
        // Gives the window a dialog's keyboard: Tab moves between the controls, and Enter and Esc
        // arrive in OnCommand as IDOK and IDCANCEL.
        if (::IsDialogMessageW(Hwnd, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // The exit code given to PostQuitMessage in WM_DESTROY.
    return static_cast<int>(msg.wParam);
}

// ---- controls -----------------------------------------------------------------------------

void TMainWindow::CreateControls() {
    // The hint window comes first because the controls below add their texts to it. All controls
    // are direct children of the main window, so their order of creation is also the order in
    // which Tab walks through them. Each page's handles go into FPages, which ShowPage uses to
    // show and hide them.
    FHints.Create(Hwnd);
    btnMenu.Create(Hwnd, IdMenuButton, Tx(texts::MenuButton));
    PageControl1.Create(Hwnd, IdTabs);
    // The order of the captions sets the page numbers used by FPages and ShowPage: 0 databases, 1
    // browser, 2 tiles, 3 records.
    for (const char* caption : {texts::PageDatabases, texts::PageBrowser, texts::PageTiles, texts::PageRecords})
        PageControl1.Add(Tx(caption));
    StatusBar1.Create(Hwnd, IdStatus, true);
    // A first width; FitStatusBar replaces it at each layout. An edge of -1 means up to the right
    // end.
    StatusBar1.SetPanels({200, -1});
    FHints.Add(StatusBar1.Hwnd, L""); // the open database's full name, once there is one
    ::SetWindowSubclass(PageControl1.Hwnd, tabsProc, 1, 0);

    // page 0
    lvThumbDBs.Create(Hwnd, IdDbList);
    ::SetWindowTextW(lvThumbDBs.Hwnd, L"lvThumbDBs");
    lvThumbDBs.AddColumn(L"#", 30);
    lvThumbDBs.AddColumn(Tx(texts::ListColumnName), 160);
    lvThumbDBs.AddColumn(Tx(texts::ListColumnDescription), 300);
    lvThumbDBs.AddColumn(Tx(texts::ListColumnSize), 100, LVCFMT_LEFT);
    FHints.Add(lvThumbDBs.Hwnd, Tx(texts::ListHint));
    Button1.Create(Hwnd, IdButton1, Tx(texts::ChooseDatabase));
    FHints.Add(Button1.Hwnd, Tx(texts::ChooseDatabaseHint));
    lblLoad.Create(Hwnd, IdLoadLabel, L"");
    pbLoad.Create(Hwnd, IdLoadBar);
    btnCancel2.Create(Hwnd, IdCancel2, Tx(texts::Cancel));
    FPages[0] = {lvThumbDBs.Hwnd, Button1.Hwnd, lblLoad.Hwnd, pbLoad.Hwnd, btnCancel2.Hwnd};

    // page 1
    btnSaveAll2.Create(Hwnd, IdSaveAll2, Tx(texts::SaveAll));
    // OnCommand passes this number to btnSaveAllClick, so one handler can tell which page asked: 1
    // for the browser, 2 for the tiles.
    btnSaveAll2.Tag = 1;
    FHints.Add(btnSaveAll2.Hwnd, Tx(texts::SaveAllHint));
    cbNoAutoload.Create(Hwnd, IdNoAutoload, Tx(texts::NoAutoload));
    Label2.Create(Hwnd, IdColumnsLabel, Tx(texts::Columns), SS_CENTER);
    tbColumns.Create(Hwnd, IdColumns, MinColumns, MaxColumns, DefaultColumns);
    ::SetWindowTextW(tbColumns.Hwnd, Tx(texts::Columns).c_str());
    btnRefresh.Create(Hwnd, IdRefresh, Tx(texts::Refresh));
    FHints.Add(btnRefresh.Hwnd, Tx(texts::Refresh));
    AdvSmoothImageListBox1.Create(Hwnd, IdBrowser);
    // The same start value as the track bar above, so the bar and the grid agree before any
    // settings are read.
    AdvSmoothImageListBox1.SetColumns(DefaultColumns);
    AdvSmoothImageListBox1.OnContextMenu = [this](int under, POINT screen, bool byKeyboard) {
        // ContextMenuRow decides between the selected row and the one under the pointer; a
        // negative result opens no menu. The row counts cells of the grid, while ContextMenuAt
        // needs the database index, hence the step through Tag.
        const int row = ContextMenuRow(byKeyboard, AdvSmoothImageListBox1.Selected(), under);
        if (row >= 0)
            ContextMenuAt(AdvSmoothImageListBox1.Item(row).Tag, screen);
    };
    AdvSmoothImageListBox1.OnSelect = [this](int row) {
        // Item indexes the vector without a check of its own, so the row is tested here; -1 stands
        // for no picture.
        if (row >= 0 && row < AdvSmoothImageListBox1.Count())
            ShowDetails(AdvSmoothImageListBox1.Item(row).Tag);
    };
    FPages[1] = {btnSaveAll2.Hwnd, cbNoAutoload.Hwnd, Label2.Hwnd,
                 tbColumns.Hwnd,   btnRefresh.Hwnd,   AdvSmoothImageListBox1.Hwnd};

    // page 2
    btnSaveAll.Create(Hwnd, IdSaveAll, Tx(texts::SaveAll));
    btnSaveAll.Tag = 2;
    FHints.Add(btnSaveAll.Hwnd, Tx(texts::SaveAllHint));
    lblProgress.Create(Hwnd, IdProgressLabel, L"", SS_CENTER);
    ProgressBar1.Create(Hwnd, IdProgressBar);
    btnCancel.Create(Hwnd, IdCancel, Tx(texts::Cancel));
    btnBack.Create(Hwnd, IdBack, Tx(texts::Back));
    FHints.Add(btnBack.Hwnd, Tx(texts::BackHint));
    btnForward.Create(Hwnd, IdForward, Tx(texts::Forward));
    FHints.Add(btnForward.Hwnd, Tx(texts::ForwardHint));
    lblSearchIndex.Create(Hwnd, IdSearchIndexLabel, L"");
    AdvSmoothTileList1.Create(Hwnd, IdTiles);
    AdvSmoothTileList1.OnContextMenu = [this](int under, POINT screen, bool byKeyboard) {
        const int tile = ContextMenuRow(byKeyboard, AdvSmoothTileList1.CurrentTile(), under);
        if (tile >= 0)
            ContextMenuAt(AdvSmoothTileList1.TileTag(tile), screen);
    };
    AdvSmoothTileList1.OnSelect = [this](int tile) {
        if (tile >= 0 && tile < AdvSmoothTileList1.TileCount())
            ShowDetails(AdvSmoothTileList1.TileTag(tile));
    };
    edtPathToStore.Create(Hwnd, IdPathToStore, Tx(texts::StorePathPlaceholder));
    FHints.Add(edtPathToStore.Hwnd, Tx(texts::StorePathHint));
    ::SetWindowSubclass(edtPathToStore.Hwnd, pathFieldProc, 1, 0);
    StatusBar2.Create(Hwnd, IdStatus2, false);
    StatusBar2.SetPanels({-1});
    // The label, bar and cancel button of the save-all job are left out on purpose: ShowPage sets
    // them apart from this list, by FSaving.
    FPages[2] = {btnSaveAll.Hwnd,         btnBack.Hwnd,        btnForward.Hwnd, lblSearchIndex.Hwnd,
                 AdvSmoothTileList1.Hwnd, edtPathToStore.Hwnd, StatusBar2.Hwnd};

    CreateRecordsPage();

    // Nothing to save, page through or read again until a database is open.
    for (TCtrl* b : std::initializer_list<TCtrl*>{&btnSaveAll, &btnSaveAll2, &btnBack, &btnForward, &btnRefresh})
        b->SetEnabled(false);
    // The progress controls and the index line start hidden, and ShowPage brings them up when they
    // are due.
    for (TCtrl* c : std::initializer_list<TCtrl*>{&lblLoad, &pbLoad, &btnCancel2, &lblProgress, &ProgressBar1,
                                                  &btnCancel, &lblSearchIndex})
        c->SetVisible(false);
    ShowStatus(texts::StatusNoDatabase, texts::StatusNoPictures);
}

void TMainWindow::CreateMenus() {
    PopupMenu1 = ::CreatePopupMenu();
    ::AppendMenuW(PopupMenu1, MF_STRING, CmdSaveImage, Tx(texts::MenuSaveImage).c_str());

    // The part of a caption after the tab character is just display, set to the right by the menu.
    // The key itself works through the accelerator table below, so the two have to be changed
    // together.
    pmMain = ::CreatePopupMenu();
    ::AppendMenuW(pmMain, MF_STRING, CmdOpenImage, Tx(texts::MenuOpenImage).c_str());
    ::AppendMenuW(pmMain, MF_STRING, CmdSaveReport, Tx(texts::MenuSaveReport).c_str());
    ::AppendMenuW(pmMain, MF_STRING, CmdSearchIndex, Tx(texts::MenuSearchIndex).c_str());
    ::AppendMenuW(pmMain, MF_STRING, CmdDetails, (Tx(texts::MenuDetails) + L"\tStrg+D").c_str());
    ::AppendMenuW(pmMain, MF_STRING, CmdEntryNames, Tx(texts::MenuEntryNames).c_str());
    ::AppendMenuW(pmMain, MF_STRING, CmdHelp, (Tx(texts::MenuHelp) + L"\tF1").c_str());
    ::AppendMenuW(pmMain, MF_STRING, CmdUpdateCheck, Tx(texts::MenuUpdateCheck).c_str());
    ::AppendMenuW(pmMain, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(pmMain, MF_STRING, CmdAbout, Tx(texts::MenuAbout).c_str());

    // F1 anywhere; Ctrl+Tab, Ctrl+PgDn and Ctrl+PgUp change pages from any control; F10
    // and Alt+M drop the menu down.
    ACCEL keys[] = {
        {FVIRTKEY, VK_F1, CmdHelp},
        {FVIRTKEY | FCONTROL, VK_NEXT, CmdNextPage},
        {FVIRTKEY | FCONTROL, VK_PRIOR, CmdPreviousPage},
        {FVIRTKEY | FCONTROL, VK_TAB, CmdNextPage},
        {FVIRTKEY | FCONTROL | FSHIFT, VK_TAB, CmdPreviousPage},
        {FVIRTKEY, VK_F10, CmdOpenMenu},
        {FVIRTKEY | FSHIFT, VK_F10, CmdContextMenu},
        {FVIRTKEY | FALT, 'M', CmdOpenMenu},
        {FVIRTKEY | FCONTROL, 'D', CmdDetails},
    };
    // Run offers every message to this table. A hit arrives as WM_COMMAND with the id given here,
    // so OnCommand treats a key and its menu item alike. The destructor frees the table.
    FAccelerators = ::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

void TMainWindow::ApplyDarkStyle() {
    const TSkinColors& c = SkinColors();
    // The dark title bar: attribute 20 from Windows 10 20H1 on, 19 before it.
    const BOOL dark = c.Dark ? TRUE : FALSE;
    // A Windows version that does not know attribute 20 returns a failure, and that starts the
    // second try with 19.
    if (FAILED(::DwmSetWindowAttribute(Hwnd, 20, &dark, sizeof(dark))))
        ::DwmSetWindowAttribute(Hwnd, 19, &dark, sizeof(dark));
    for (HWND list : {lvThumbDBs.Hwnd, tvRecords.Hwnd, lvDetails.Hwnd}) {
        ::SetWindowTheme(list, L"DarkMode_Explorer", nullptr);
        // The first colour fills the area without rows, the second lies behind the text. Row
        // colours are set again for each row in OnNotify, where the selection matters.
        ListView_SetBkColor(list, c.Base);
        ListView_SetTextBkColor(list, c.Base);
        ListView_SetTextColor(list, c.Text);
    }
    ::SetWindowTheme(AdvSmoothImageListBox1.Hwnd, L"DarkMode_Explorer", nullptr);
    for (HWND bar : {pbLoad.Hwnd, ProgressBar1.Hwnd}) {
        ::SendMessageW(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(c.Base));
        ::SendMessageW(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(c.Highlight));
    }
    for (HWND bar : {StatusBar1.Hwnd, StatusBar2.Hwnd})
        ::SendMessageW(bar, SB_SETBKCOLOR, 0, static_cast<LPARAM>(c.Window));
}

RECT TMainWindow::PageRect() const {
    RECT client{};
    ::GetClientRect(Hwnd, &client);
    RECT r = client;
    // The area between the row of tabs and the status bar, in client coordinates. Layout and
    // PaintInfo both start from it, so the painted panel and the list below it stay aligned.
    r.top = PageControl1.RowHeight();
    r.bottom -= StatusBar1.Height();
    return r;
}

void TMainWindow::Layout() {
    RECT client{};
    ::GetClientRect(Hwnd, &client);
    const UINT dpi = DpiOf(Hwnd);
    auto s = [dpi](int px) { return Scaled(px, dpi); };
    ::SendMessageW(StatusBar1.Hwnd, WM_SIZE, 0, 0);
    // WM_SIZE has just made the status bar take the window's new width, which FitStatusBar reads
    // to set the panels.
    FitStatusBar();
    const int menuWidth = s(60);
    const int row = PageControl1.RowHeight();
    btnMenu.Move(0, 0, menuWidth, row);
    PageControl1.Move(menuWidth, 0, client.right - menuWidth, row + 2);
    const RECT full = PageRect();
    // The details pane at the right of the pages of a database, while it is asked for.
    const int paneWidth = FDetailsShown ? std::min(s(300), static_cast<int>(full.right) / 2) : 0;
    RECT page = full;
    // At 96 DPI a client width of 1000 gives min(300, 500) = 300 for the pane and 700 for W; a
    // width of 500 gives 250 for each. Page 0 uses W0, the full width, because ShowPage hides the
    // pane there.
    page.right -= paneWidth;
    const int W = page.right - page.left;
    const int W0 = full.right - full.left;
    const int top = page.top;
    const int bottom = page.bottom;
    lvDetails.Move(page.right, top, paneWidth, bottom - top);

    // page 0: the white information panel with the list, the button at the bottom right.
    lvThumbDBs.Move(0, top + s(InfoTextHeight), W0, s(InfoPanelHeight - InfoTextHeight));
    const int button1Width = s(274);
    Button1.Move(W0 - button1Width - s(4), bottom - s(55), button1Width, s(48));
    lblLoad.Move(s(3), bottom - s(46), s(378), s(14));
    pbLoad.Move(0, bottom - s(29), s(300), s(17));
    btnCancel2.Move(s(306), bottom - s(29), s(75), s(17));

    // page 1: the toolbar, then the browser.
    const int tb = s(ToolbarHeight);
    btnSaveAll2.Move(s(3), top + s(4), s(189), tb - s(8));
    cbNoAutoload.Move(s(208), top + s(4), s(181), tb - s(10));
    Label2.Move(s(395), top + s(3), s(116), s(16));
    tbColumns.Move(s(395), top + s(19), s(116), s(32));
    btnRefresh.Move(W - s(65), top + s(4), s(62), tb - s(8));
    AdvSmoothImageListBox1.Hwnd ? ::MoveWindow(AdvSmoothImageListBox1.Hwnd, 0, top + tb, W, bottom - top - tb, TRUE)
                                : FALSE;

    // page 2: toolbar, the index line (when one is in use), the tiles, the field, the range.
    btnSaveAll.Move(s(3), top + s(4), s(189), tb - s(8));
    btnForward.Move(W - s(78), top + s(4), s(75), tb - s(8));
    btnBack.Move(W - s(156), top + s(4), s(75), tb - s(8));
    // The room between the save button and Back. At 96 DPI with W = 805 the bar is 805 - 505 = 300
    // wide and runs from 199 to 499, Cancel from 505 to 580, and Back starts at 649. On a narrow
    // page the width stops at 100.
    lblProgress.Move(s(199), top + s(4), std::max(s(100), W - s(505)), s(15));
    ProgressBar1.Move(s(199), top + s(21), std::max(s(100), W - s(505)), s(17));
    btnCancel.Move(s(199) + std::max(s(100), W - s(505)) + s(6), top + s(21), s(75), s(17));
    int y = top + tb;
    // With an index in use the tiles start 20 design pixels lower to make room for its line;
    // without one they begin right under the toolbar.
    const bool indexLine = lblSearchIndex.Visible() || !lblSearchIndex.Text().empty();
    if (indexLine) {
        lblSearchIndex.Move(s(6), y + s(2), W - s(12), s(16));
        y += s(20);
    }
    const int sb2h = StatusBar1.Height();
    StatusBar2.Move(0, bottom - sb2h, W, sb2h);
    const int edtH = s(22);
    // The lower part is stacked from the bottom up: status bar, then the field with a gap of 2
    // above and below. The tiles get what is left, which is why their height takes off sb2h, edtH
    // and s(4).
    edtPathToStore.Move(s(2), bottom - sb2h - edtH - s(2), W - s(4), edtH);
    ::MoveWindow(AdvSmoothTileList1.Hwnd, 0, y, W, bottom - sb2h - edtH - s(4) - y, TRUE);
    LayoutRecordsPage(page);
    ::InvalidateRect(Hwnd, nullptr, TRUE);
}

void TMainWindow::ShowPage(int page) {
    PageControl1.SetCurrent(page);
    // Read back from the tab control, so the controls shown match the tab it really has selected.
    const int current = PageControl1.Current();
    for (int p = 0; p < 4; ++p)
        for (HWND h : FPages[p]) {
            // The progress controls show only while a job runs.
            const bool progress = h == lblLoad.Hwnd || h == pbLoad.Hwnd || h == btnCancel2.Hwnd;
            // An index line without text stays hidden even on its own page.
            const bool indexLine = h == lblSearchIndex.Hwnd && lblSearchIndex.Text().empty();
            // Controls of the other pages are hidden. A progress control of the current page with
            // no job running meets neither branch and is left as it is.
            if (p != current)
                ::ShowWindow(h, SW_HIDE);
            else if (!(progress && !LoopRunning()) && !indexLine)
                ::ShowWindow(h, SW_SHOWNA);
        }
    // The save-all progress belongs to page 2 while it runs.
    for (TCtrl* c : std::initializer_list<TCtrl*>{&lblProgress, &ProgressBar1, &btnCancel})
        c->SetVisible(current == 2 && FSaving);
    // The database list has no picture to describe, so the pane stays away on page 0, while
    // FDetailsShown keeps the choice for the other pages.
    lvDetails.SetVisible(FDetailsShown && current != 0);
    // Comes last, because Layout asks whether the index line is visible.
    Layout();
}

void TMainWindow::FitStatusBar() {
    // The count keeps its room and shows whole; the database's name takes the rest.
    RECT client{};
    ::GetClientRect(StatusBar1.Hwnd, &client);
    HDC dc = ::GetDC(StatusBar1.Hwnd);
    // The text has to be measured in the font it is drawn with, and the old font goes back before
    // the DC is released.
    const HGDIOBJ old = ::SelectObject(dc, UiFont(DpiOf(Hwnd)));
    const std::wstring count = StatusBar1.PanelText(1);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, count.c_str(), static_cast<int>(count.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(StatusBar1.Hwnd, dc);
    // At 96 DPI a count 150 pixels wide needs 180 and gets the minimum of 200; one of 250 gets
    // 280. In a bar 805 wide the first panel then ends at 805 - 280 = 525.
    const int second = std::max(Scaled(200, DpiOf(Hwnd)), static_cast<int>(size.cx) + Scaled(30, DpiOf(Hwnd)));
    // The lower limit of 0 matters in a very narrow window: a negative edge could be read as -1,
    // the mark for the right end.
    StatusBar1.SetPanels({std::max(0, static_cast<int>(client.right) - second), -1});
}

void TMainWindow::ShowMainMenu() {
    // "Bericht speichern..." acts only on an open database and not during a long job.
    // "Suchindex wählen..." alike.
    ::EnableMenuItem(pmMain, CmdOpenImage, MF_BYCOMMAND | (!LoopRunning() ? MF_ENABLED : MF_GRAYED));
    // The states are set each time just before the menu opens, so no other code has to update them
    // when a job starts or a database closes.
    for (const UINT item : {static_cast<UINT>(CmdSaveReport), static_cast<UINT>(CmdSearchIndex)})
        ::EnableMenuItem(pmMain, item, MF_BYCOMMAND | (CurrentThumbsDB && !LoopRunning() ? MF_ENABLED : MF_GRAYED));
    ::CheckMenuItem(pmMain, CmdEntryNames, MF_BYCOMMAND | (FEntryNames ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(pmMain, CmdDetails, MF_BYCOMMAND | (FDetailsShown ? MF_CHECKED : MF_UNCHECKED));
    // The menu hangs from the lower left corner of the button. The window is brought to the front
    // first, because otherwise a popup menu may stay open when the user clicks elsewhere.
    RECT r{};
    ::GetWindowRect(btnMenu.Hwnd, &r);
    ::SetForegroundWindow(Hwnd);
    ::TrackPopupMenu(pmMain, TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.bottom, 0, Hwnd, nullptr);
}

void TMainWindow::ContextMenuAt(int tag, POINT screen) {
    // Stored before the menu opens, since the WM_COMMAND that follows carries the id of the item
    // but not the picture it was opened for.
    FPopupTag = tag;
    ::SetForegroundWindow(Hwnd);
    ::TrackPopupMenu(PopupMenu1, TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, 0, Hwnd, nullptr);
}

// ---- drawing ---------------------------------------------------------------------------------

void TMainWindow::DrawButton(const DRAWITEMSTRUCT& d) {
    const TSkinColors& c = SkinColors();
    // The button is drawn by its owner, so each state has to be shown here: pressed by the face,
    // disabled by the text colour, focus by the dotted frame.
    const bool pressed = (d.itemState & ODS_SELECTED) != 0;
    const bool disabled = (d.itemState & ODS_DISABLED) != 0;
    HBRUSH face = ::CreateSolidBrush(pressed ? c.Highlight : c.Button);
    ::FillRect(d.hDC, &d.rcItem, face);
    ::DeleteObject(face);
    HBRUSH border = ::CreateSolidBrush(c.Border);
    ::FrameRect(d.hDC, &d.rcItem, border);
    ::DeleteObject(border);
    // Room for 255 characters and the closing zero; a longer caption is cut.
    wchar_t text[256] = {};
    ::GetWindowTextW(d.hwndItem, text, 256);
    std::wstring caption = text;
    if (d.hwndItem == btnRefresh.Hwnd)
        caption = L"\u21BB"; // a picture, as in the design; its name stays "Einlesen"
    ::SetBkMode(d.hDC, TRANSPARENT);
    ::SetTextColor(d.hDC, disabled ? c.DisabledText : c.ButtonText);
    ::SelectObject(d.hDC, UiFont(DpiOf(Hwnd)));
    RECT r = d.rcItem;
    ::DrawTextW(d.hDC, caption.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // Drawn 3 pixels inside the edge, so it does not cover the border.
    if (d.itemState & ODS_FOCUS) {
        RECT f = d.rcItem;
        ::InflateRect(&f, -3, -3);
        ::DrawFocusRect(d.hDC, &f);
    }
}

void TMainWindow::DrawTab(const DRAWITEMSTRUCT& d) {
    const TSkinColors& c = SkinColors();
    // The item id is the tab's index. The current tab takes the window's colour and so runs into
    // the page below it.
    const bool selected = static_cast<int>(d.itemID) == PageControl1.Current();
    HBRUSH face = ::CreateSolidBrush(selected ? c.Window : c.Button);
    ::FillRect(d.hDC, &d.rcItem, face);
    ::DeleteObject(face);
    wchar_t text[128] = {};
    TCITEMW item{};
    // The control copies the caption into the buffer named here, at most 127 characters and the
    // closing zero.
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 128;
    ::SendMessageW(PageControl1.Hwnd, TCM_GETITEMW, d.itemID, reinterpret_cast<LPARAM>(&item));
    ::SetBkMode(d.hDC, TRANSPARENT);
    ::SetTextColor(d.hDC, c.WindowText);
    RECT r = d.rcItem;
    ::DrawTextW(d.hDC, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void TMainWindow::PaintInfo(HDC dc) {
    const RECT page = PageRect();
    const UINT dpi = DpiOf(Hwnd);
    // The colour fills the full width, and the text gets a margin of 4 after that: at 96 DPI a
    // panel 120 high leaves 112 for the text.
    RECT panel{0, page.top, page.right, page.top + Scaled(InfoTextHeight, dpi)};
    ::FillRect(dc, &panel, InfoBrush());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, SkinColors().InfoText);
    ::InflateRect(&panel, -Scaled(4, dpi), -Scaled(4, dpi));
    DrawInfoText(dc, panel, Tx(texts::DatabaseListInfo), dpi);
}

// ---- messages ------------------------------------------------------------------------------

LRESULT CALLBACK TMainWindow::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The pointer that Create gave to CreateWindowExW arrives here and is stored in the window, so
    // later messages find their object. Hwnd is set at once because handle uses it before
    // CreateWindowExW has returned.
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TMainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->Hwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TMainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, such as the first WM_GETMINMAXINFO, come before WM_NCCREATE and have no
    // object yet.
    if (!self)
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    // An exception must not leave a window procedure, because Windows' own code lies between it
    // and the loop in Run. It is shown here, and the message counts as handled.
    try {
        return self->handle(msg, wp, lp);
    } catch (const std::exception& e) {
        // The application's standard error report.
        ShowException(hwnd, e);
        return 0;
    }
}

LRESULT TMainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE:
        // The first WM_SIZE comes while the window is being made, before CreateControls; there is
        // nothing to arrange then.
        if (PageControl1.Hwnd)
            Layout();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        // Holds for the whole window with its frame, and limits what the user can drag it to.
        mm->ptMinTrackSize = {Scaled(MinWidth, DpiOf(Hwnd)), Scaled(MinHeight, DpiOf(Hwnd))};
        return 0;
    }
    case WM_DPICHANGED: {
        // Every control's font for the new monitor's DPI, then the suggested size.
        const UINT dpi = HIWORD(wp);
        ::EnumChildWindows(Hwnd, setFontOf, reinterpret_cast<LPARAM>(UiFont(dpi)));
        // Windows suggests a rectangle that suits the new monitor. Taking it leads to WM_SIZE and
        // so to Layout, which scales everything with the new DPI.
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        ::SetWindowPos(Hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(Hwnd, &ps);
        // The other pages are covered by controls or the class brush. BeginPaint and EndPaint run
        // for them as well, or Windows would keep sending WM_PAINT.
        if (PageControl1.Current() == 0)
            PaintInfo(dc);
        ::EndPaint(Hwnd, &ps);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(wp);
        ::SetTextColor(dc, SkinColors().WindowText);
        ::SetBkColor(dc, SkinColors().Window);
        // Windows fills the control's background with the returned brush and does not free it, so
        // the shared one can be given out each time.
        return reinterpret_cast<LRESULT>(WindowBrush());
    }
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wp);
        ::SetTextColor(dc, SkinColors().Text);
        ::SetBkColor(dc, SkinColors().Base);
        return reinterpret_cast<LRESULT>(BaseBrush());
    }
    case WM_DRAWITEM: {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        // The two status bars are told apart by their handles first; the control type below
        // separates buttons from tabs.
        if (d->hwndItem == StatusBar1.Hwnd)
            StatusBar1.Draw(*d, SkinColors().Window, SkinColors().WindowText);
        else if (d->hwndItem == StatusBar2.Hwnd)
            StatusBar2.Draw(*d, SkinColors().Window, SkinColors().WindowText);
        else if (d->CtlType == ODT_BUTTON)
            DrawButton(*d);
        else if (d->CtlType == ODT_TAB)
            DrawTab(*d);
        return TRUE;
    }
    case WM_COMMAND:
        // An id that OnCommand does not take goes on to the default handling.
        if (OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)))
            return 0;
        break;
    case WM_NOTIFY: {
        LRESULT result = 0;
        if (OnNotify(reinterpret_cast<NMHDR*>(lp), result))
            return result;
        break;
    }
    case WM_HSCROLL:
        // The track bar reports each move through its parent, so the grid follows while the thumb
        // is still being dragged.
        if (reinterpret_cast<HWND>(lp) == tbColumns.Hwnd) {
            AdvSmoothImageListBox1.SetColumns(tbColumns.Pos());
            return 0;
        }
        break;
    // Windows uses the low four bits of wParam itself, so they are masked off before the
    // comparison. lParam is 0 for Alt alone and otherwise holds the character pressed with it.
    // Other letters go on to the default handling.
    case WM_SYSCOMMAND:
        // Alt alone (or F10) opens the menu "Menü", the window's only menu.
        if ((wp & 0xFFF0) == SC_KEYMENU && (lp == 0 || lp == 'm' || lp == 'M')) {
            ShowMainMenu();
            return 0;
        }
        break;
    case WM_TIMER:
        // A timer message can still be in the queue when its job has already gone, so both the job
        // and its callback are tested.
        if (wp == JobTimer && FRunning && FRunning->OnTick)
            FRunning->OnTick();
        return 0;
    case WM_JOB_ENDED: JobEnded(); return 0;
    case WM_RECORDS_READ: RecordsRead(); return 0;
    case WM_STARTUP_MESSAGE: WMStartupMessage(); return 0;
    // The sender's data is valid just during this call; OnCopyData copies what it needs before
    // TRUE is returned.
    case WM_COPYDATA: OnCopyData(*reinterpret_cast<const COPYDATASTRUCT*>(lp)); return TRUE;
    case WM_OPEN_HANDED: {
        // Takes over the string that OnCopyData released into the message, so it is freed even
        // when opening throws.
        std::unique_ptr<std::wstring> file(reinterpret_cast<std::wstring*>(lp));
        OpenNamedFile(*file);
        return 0;
    }
    case WM_CLOSE:
        // The window stays open for now and a second close request does no more than cancel again.
        if (LoopRunning()) {
            // The job still reads the database: stop it, close when it has ended.
            FRunning->Job->Cancel();
            FbCloseRequested = true;
            return 0;
        }
        // Has to run before DestroyWindow, because the settings are read from the controls.
        FormClose();
        ::DestroyWindow(Hwnd);
        return 0;
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: break;
    }
    return ::DefWindowProcW(Hwnd, msg, wp, lp);
}

// Menu items, accelerators, buttons and the dialog keys all end up here by id. True means the
// command was taken; false lets the default handling see it.
bool TMainWindow::OnCommand(int id, int code, HWND) {
    switch (id) {
    case IdMenuButton:
    case CmdOpenMenu: ShowMainMenu(); return true;
    // The point (-1, -1) is Windows' mark for a context menu asked for by keyboard, so the control
    // knows to choose the place itself.
    case CmdContextMenu:
        // Shift+F10: the context menu of the control with the focus.
        if (HWND focus = ::GetFocus())
            ::SendMessageW(focus, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(focus), MAKELPARAM(-1, -1));
        return true;
    case CmdNextPage:
    case CmdPreviousPage: {
        const int n = PageControl1.Count();
        // Adding n keeps the left side from going negative: with four pages, back from 0 gives (0
        // - 1 + 4) % 4 = 3, and forward from 3 gives 0.
        ShowPage((PageControl1.Current() + (id == CmdNextPage ? 1 : -1) + n) % n);
        ::SetFocus(PageControl1.Hwnd);
        return true;
    }
    case IDOK:
        // Enter in the list opens the selected cache.
        if (::GetFocus() == lvThumbDBs.Hwnd)
            openThumbDBRow(lvThumbDBs.Selected());
        return true;
    // Esc comes in as IDCANCEL from the dialog keys. It is taken and does nothing, so it does not
    // close the window or stop a job.
    case IDCANCEL: return true;
    case IdButton1: Button1Click(); return true;
    case IdCancel:
    // Both cancel buttons act on the one running job. Cancel just asks it to stop; the end is
    // reported later by WM_JOB_ENDED.
    case IdCancel2:
        if (FRunning)
            FRunning->Job->Cancel();
        return true;
    case IdSaveAll:
    case IdSaveAll2: btnSaveAllClick(id == IdSaveAll ? btnSaveAll.Tag : btnSaveAll2.Tag); return true;
    case IdRefresh: FillImageBrowser(); return true;
    case IdBack: ShowTilePage(false); return true;
    case IdForward: ShowTilePage(true); return true;
    case CmdChooseStorePath: ChooseStorePath(); return true;
    case IdRecordFilter:
        // The field sends other notifications under the same id, such as gaining the focus; those
        // must not filter again.
        if (code == EN_CHANGE)
            RecordFilterChanged();
        return true;
    case CmdSaveImage: miSaveImageClick(); return true;
    case CmdSaveReport: miSaveReportClick(); return true;
    case CmdSearchIndex: miSearchIndexClick(); return true;
    case CmdOpenImage: miOpenImageClick(); return true;
    // The tick in the menu follows at its next opening, when ShowMainMenu sets it.
    case CmdEntryNames: FEntryNames = !FEntryNames; return true;
    case CmdDetails: {
        FDetailsShown = !FDetailsShown;
        // The window grows by the pane and shrinks back, so the pages keep their room; a
        // maximised window keeps its size.
        if (!::IsZoomed(Hwnd) && !::IsIconic(Hwnd)) {
            RECT r{};
            ::GetWindowRect(Hwnd, &r);
            // The same 300 design pixels as in Layout; if they differed, the pages would change
            // their width with each switch.
            const int pane = Scaled(300, DpiOf(Hwnd));
            ::SetWindowPos(Hwnd, nullptr, 0, 0, r.right - r.left + (FDetailsShown ? pane : -pane), r.bottom - r.top,
                           SWP_NOMOVE | SWP_NOZORDER);
        }
        // Needed even when the size has not changed, as in a maximised window: it shows or hides
        // the pane and arranges the page around it.
        ShowPage(PageControl1.Current());
        return true;
    }
    case CmdUpdateCheck: miUpdateCheckClick(); return true;
    case CmdHelp: CallHelp(); return true;
    case CmdAbout: ShowAbout(); return true;
    default: break;
    }
    return false;
}

bool TMainWindow::OnNotify(NMHDR* n, LRESULT& result) {
    // The records page gets the first look; what it takes is finished here.
    if (OnRecordsNotify(n)) {
        result = 0;
        return true;
    }
    if ((n->hwndFrom == lvThumbDBs.Hwnd || n->hwndFrom == tvRecords.Hwnd || n->hwndFrom == lvDetails.Hwnd) &&
        n->code == NM_CUSTOMDRAW) {
        // Selected rows in the window's highlight, whether the list has the focus or not.
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(n);
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
            // Asks for a notification per row; without this answer the branch below would not be
            // reached.
            result = CDRF_NOTIFYITEMDRAW;
        } else if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            const bool selected =
                ListView_GetItemState(n->hwndFrom, static_cast<int>(cd->nmcd.dwItemSpec), LVIS_SELECTED) != 0;
            cd->clrText = selected ? SkinColors().HighlightedText : SkinColors().Text;
            cd->clrTextBk = selected ? SkinColors().Highlight : SkinColors().Base;
            // Without these two bits the control does not paint the system's own selection and
            // focus over the colours just set.
            cd->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
            // Tells the control to use the changed colours for this row.
            result = CDRF_NEWFONT;
        } else {
            result = CDRF_DODEFAULT;
        }
        return true;
    }
    if (n->hwndFrom == PageControl1.Hwnd && n->code == TCN_SELCHANGE) {
        // The tab control has already switched when this arrives, so Current gives the new page.
        ShowPage(PageControl1.Current());
        return true;
    }
    if (n->hwndFrom == lvThumbDBs.Hwnd && n->code == NM_DBLCLK) {
        const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(n);
        // A double click below the last row reports -1.
        if (item->iItem >= 0)
            openThumbDBRow(item->iItem);
        result = 0;
        return true;
    }
    return false;
}

// ---- settings, instance, closing -----------------------------------------------------------------

bool TMainWindow::InitSettings() {
    // 2. the Explorer cache folder, or the folder named on the command line
    const std::filesystem::path start = StartCacheFolderOfThisProcess();
    // An empty result stays empty; a delimiter added to it would turn it into a path.
    FThumbCacheDirectory = start.empty() ? std::wstring() : WithTrailingDelimiter(start.wstring());
    std::error_code ec;

    // 4. portable mode
    const TSettingsPlace place = SettingsPlace(GetExeFolder(PathOf(FExeName)), [this] {
        return GetUserDataFolder(PathOf(FExeName), std::filesystem::path(UserDataSubFolder));
    });
    // SettingsPlace settles both values: whether the program runs in portable mode and which
    // folder holds the settings. FUserDataPath ends with a delimiter because the file name is
    // simply appended to it, here and in SaveSettings.
    FbIsMobile = place.Portable;
    FUserDataPath = WithTrailingDelimiter(place.Folder.wstring());

    // 5. settings
    const std::filesystem::path iniName = PathOf(FUserDataPath + Wide(std::string_view(SettingsFileName)));
    // With the error code given, a path that cannot be read counts as no file instead of throwing.
    // The controls then keep the values they were made with.
    if (std::filesystem::is_regular_file(iniName, ec)) {
        const TProfileFile ini(iniName);
        // The present values of the controls are the starting point that ApplySettings gets, and
        // the file is asked key by key.
        ShowSettings(ApplySettings(CurrentSettings(),
                                   [&](const std::string& key) { return ini.ReadValue(SettingsSection, key); }));
    }

    // 6. title
    ::SetWindowTextW(Hwnd, Wide(std::string_view(MainWindowTitle)).c_str());
    return true;
}

// The controls themselves hold the first three settings, and no second copy is kept. ShowSettings
// is the way back, so a new setting needs a line in both.
TWindowSettings TMainWindow::CurrentSettings() const {
    TWindowSettings s;
    s.StandardPath = Utf8(edtPathToStore.Text());
    s.NoAutoload = cbNoAutoload.Checked();
    s.Columns = tbColumns.Pos();
    s.Details = FDetailsShown;
    s.DetailsInFile = FDetailsInFile;
    return s;
}

void TMainWindow::ShowSettings(const TWindowSettings& settings) {
    edtPathToStore.SetText(Wide(settings.StandardPath));
    cbNoAutoload.SetChecked(settings.NoAutoload);
    tbColumns.SetPos(settings.Columns);
    // The position is read back from the bar, so a value outside its range reaches the grid as the
    // bar has limited it. Setting the bar from code sends no WM_HSCROLL, so the grid has to be
    // told here.
    AdvSmoothImageListBox1.SetColumns(tbColumns.Pos());
    // Just the flag; the pane appears with the next ShowPage, which Create calls right after the
    // settings.
    FDetailsShown = settings.Details;
    FDetailsInFile = settings.DetailsInFile;
}

void TMainWindow::SaveSettings() {
    // Still empty when InitSettings failed before it had found the folder.
    if (FUserDataPath.empty())
        return;
    TProfileFile ini(PathOf(FUserDataPath + Wide(std::string_view(SettingsFileName))));
    if (!ini.Exists())
        return; // never created here
    // Each value is tried, so one refused value does not cost the others.
    bool written = true;
    bool pathHadLineBreak = false;
    for (const auto& [key, value] : SettingsToWrite(CurrentSettings())) {
        if (ini.WriteString(SettingsSection, key, value))
            continue;
        written = false;
        // Once set it stays set, so the message can name the line break as the reason even if
        // later values fail too.
        pathHadLineBreak = pathHadLineBreak || (key == "Standardpath" && TProfileFile::HasLineBreak(value));
    }
    // Thrown after the loop, when every value has had its turn; FormClose shows it and goes on
    // closing.
    if (!written)
        throw std::runtime_error(SettingsWriteError(Utf8(ini.FileName().wstring()), pathHadLineBreak));
}

void TMainWindow::SignalFirstInstance(HWND first) {
    // Windows does not let a background process put itself in front. This one was just started by
    // the user, so it may pass that right to the first instance, whose BringToFront needs it.
    DWORD pid = 0;
    ::GetWindowThreadProcessId(first, &pid);
    ::AllowSetForegroundWindow(pid);
    std::u16string arg;
    std::wstring file;
    if (GetCmdLineFileArg(arg)) {
        std::error_code ec;
        // The first instance may have another current folder, so a relative name has to be
        // completed here. If that fails, the argument is sent as it was typed.
        file = std::filesystem::absolute(PathOf(Wide(arg)), ec).wstring();
        if (ec)
            file = Wide(arg);
    }
    COPYDATASTRUCT data{};
    data.dwData = file.empty() ? CopyDataRaise : CopyDataOpen;
    // The size is in bytes and leaves out the closing zero: a path of 10 characters sends 20.
    // OnCopyData divides by two again.
    data.cbData = static_cast<DWORD>(file.size() * sizeof(wchar_t));
    data.lpData = file.empty() ? nullptr : file.data();
    // The call waits until the message is handled, so file stays valid for the receiver. A first
    // instance that hangs holds this one up for 5 seconds at most.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &answer);
}

void TMainWindow::OnCopyData(const COPYDATASTRUCT& data) {
    // Any process can send WM_COPYDATA, so the size is limited to 32768 characters, that is 65536
    // bytes.
    constexpr DWORD MaxBytes = 32768 * sizeof(wchar_t);
    if (data.dwData != CopyDataRaise && data.dwData != CopyDataOpen)
        return; // anything else is ignored
    BringToFront();
    // A request that just raises the window ends here. An odd number of bytes cannot be whole
    // characters of two bytes each.
    if (data.dwData != CopyDataOpen || data.cbData == 0 || data.cbData > MaxBytes || data.cbData % 2 != 0 ||
        !data.lpData)
        return;
    // The data has no closing zero, so the length comes from the byte count. The copy outlives
    // this message, and its ownership passes to WM_OPEN_HANDED.
    auto file = std::make_unique<std::wstring>(static_cast<const wchar_t*>(data.lpData), data.cbData / 2);
    // A zero inside the text would end the path early wherever it is used as a C string.
    if (file->find(L'\0') != std::wstring::npos)
        return;
    // Opened after the sender has its answer, and never under a dialog the examiner has open.
    if (::IsWindowEnabled(Hwnd))
        ::PostMessageW(Hwnd, WM_OPEN_HANDED, 0, reinterpret_cast<LPARAM>(file.release()));
}

void TMainWindow::BringToFront() {
    // Coming to the front alone would leave a minimised window minimised.
    if (::IsIconic(Hwnd))
        ::ShowWindow(Hwnd, SW_RESTORE);
    ::SetForegroundWindow(Hwnd);
    ::BringWindowToTop(Hwnd);
}

void TMainWindow::FormClose() {
    // A failure to save is shown here and does not stop the window from closing.
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        ShowException(Hwnd, e);
    }
    // The reading of records is stopped before the database is let go in the next line.
    StopRecords();
    CurrentThumbsDB.reset(); // wipes a temporary copy
    // From here on a new start finds no mutex from this process and can become the first instance
    // itself.
    if (InstanceMutex) {
        ::CloseHandle(InstanceMutex);
        InstanceMutex = nullptr;
    }
}

void TMainWindow::WMStartupMessage() {
    // The elevated update step opens no evidence; otherwise a file named on the command
    // line opens as the picker would.
    std::u16string elev;
    if (GetCmdLineValue(elev, u"elev", true)) {
        try {
            if (StartupStep(Utf8(Wide(elev)), ORVANTA_SELF_UPDATE != 0, true) != TStartupStep::Nothing)
                UpdateAfterElevation();
        } catch (const std::exception& e) {
            ShowException(Hwnd, e);
        }
        // Leaves here whatever the step was, so a file named next to this switch is not opened.
        return;
    }
    std::u16string arg;
    if (GetCmdLineFileArg(arg))
        OpenNamedFile(Wide(arg));
}

void TMainWindow::CallHelp() {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC;
    info.hwnd = Hwnd;
    info.lpVerb = L"open";
    // Kept in a variable because info.lpFile points into it until ShellExecuteExW has returned.
    const std::wstring url = Wide(std::string_view(ORVANTA_HELP_URL));
    info.lpFile = url.c_str();
    info.nShow = SW_SHOWNORMAL;
    ::ShellExecuteExW(&info);
}

void TMainWindow::ShowAbout() {
    // The version details of the program's own resource, the maker's notice and address.
    std::vector<std::uint8_t> block(::GetFileVersionInfoSizeW(FExeName.c_str(), nullptr));
    // A program without version details gives a size of 0 and so an empty block; each value below
    // is then an empty string.
    const bool have =
        !block.empty() && ::GetFileVersionInfoW(FExeName.c_str(), 0, static_cast<DWORD>(block.size()), block.data());
    auto value = [&](const wchar_t* name) -> std::wstring {
        wchar_t* v = nullptr;
        UINT n = 0;
        // The digits name the table of one language and code page, and have to match the table in
        // the program's resource.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040704B0\\") + name;
        // The pointer that comes back leads into block, so the text is copied into a string of its
        // own.
        return have && ::VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&v), &n) && v
                   ? std::wstring(v)
                   : std::wstring();
    };
    std::wstring text = Tx(MainWindowTitle) + L"\n";
    const std::pair<const wchar_t*, std::wstring> lines[] = {
        {L"Version:", value(L"FileVersion")},
        {L"Produktversion:", value(L"ProductVersion")},
        {L"Beschreibung:", value(L"FileDescription")},
        {L"Produkt:", value(L"ProductName")},
        {L"Interner Name:", value(L"InternalName")},
        {L"Hersteller:", value(L"CompanyName")},
        {L"Marken:", value(L"LegalTrademarks")},
        {L"Rechtliches:", value(L"LegalCopyright")},
        {L"Kontakt:", Wide(std::string_view(ORVANTA_CONTACT))},
    };
    // A detail that was not found still gets its line, with the label alone.
    for (const auto& [label, v] : lines)
        text += L"\n" + std::wstring(label) + L" " + v;
    ::MessageBoxW(Hwnd, text.c_str(), L"Orvanta", MB_OK | MB_ICONINFORMATION);
}

} // namespace orv::win
