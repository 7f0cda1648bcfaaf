/*
 * Draws a scrolling grid of pictures in a child window, with one picture optionally zoomed over it
 * and four navigation buttons in a footer. The window procedure finds the object through the
 * window's user data and passes messages to handle, which changes the selection, scroll position
 * or zoom and invalidates the window. Painting then asks picture for just the cells in sight, and
 * these are decoded on demand and kept in a cache of limited size. Item indexes, called row
 * throughout, tie together items, cache, selection and zoom, so Clear resets them all at once.
 */
#include "ImageGrid.h"

#include "BenchLog.h"

#include <chrono>

#include "Colors.h"
#include "Controls.h"
#include "Text.h"
#include "WicImages.h"

#include "WindowTexts.h"

#include <windowsx.h>

#include <algorithm>

namespace orv::win {

namespace {

constexpr int CellMargin = 6;
constexpr int FooterHeight = 30;
// 96 * 1,048,576 = 100,663,296 bytes. It bounds the decoded cells; the items' own data is counted
// separately in FDataBytes.
constexpr std::size_t CacheLimitBytes = 96u << 20; // decoded cells; never all pictures
// The order is that of navButton and of the click handling: page up, previous picture, next
// picture, page down.
const wchar_t* const NavTexts[4] = {L"\u25B2", L"\u25C0", L"\u25B6", L"\u25BC"};

// TRIVERTEX takes 16 bits per channel, so each byte moves to the upper half: 0x80 becomes 0x8000.
void fillGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
    TRIVERTEX v[2] = {{r.left, r.top, static_cast<COLOR16>(GetRValue(top) << 8),
                       static_cast<COLOR16>(GetGValue(top) << 8), static_cast<COLOR16>(GetBValue(top) << 8), 0},
                      {r.right, r.bottom, static_cast<COLOR16>(GetRValue(bottom) << 8),
                       static_cast<COLOR16>(GetGValue(bottom) << 8), static_cast<COLOR16>(GetBValue(bottom) << 8), 0}};
    GRADIENT_RECT g{0, 1};
    ::GdiGradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
}

} // namespace

TImageGrid::TImageGrid() = default;
TImageGrid::~TImageGrid() = default;

void TImageGrid::Register() {
    // The class has no background brush, because handle answers WM_ERASEBKGND itself and paint
    // covers the whole client area.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = ClassName;
    ::RegisterClassExW(&wc);
}

void TImageGrid::Create(HWND parent, int id) {
    Hwnd = ::CreateWindowExW(0, ClassName, Tx(texts::PageBrowser).c_str(),
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, 0, 0, 10, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), this);
}

// Hwnd is set during WM_NCCREATE because messages reach handle before CreateWindowExW returns to
// Create. The window keeps a plain pointer to the object, so the object must stay at its address
// as long as the window exists.
LRESULT CALLBACK TImageGrid::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TImageGrid*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->Hwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TImageGrid*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handle(msg, wp, lp) : ::DefWindowProcW(hwnd, msg, wp, lp);
}

void TImageGrid::Clear() {
    FItems.clear();
    FItems.shrink_to_fit();
    FDataBytes = 0;
    // FCache and FAges go together: each cache entry holds an iterator into FAges.
    FCache.clear();
    FAges.clear();
    FCacheBytes = 0;
    FSelected = -1;
    FScroll = 0;
    CloseZoom();
    updateScrollBar();
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

// New items go to the end, so existing indexes, and with them cache, selection and zoom, stay
// valid. The size is added before the move empties the item.
void TImageGrid::Append(std::vector<TGridItem> items) {
    for (auto& item : items) {
        FDataBytes += item.Data.size();
        FItems.push_back(std::move(item));
    }
    updateScrollBar();
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

void TImageGrid::SetColumns(int columns) {
    if (columns == FColumns)
        return;
    // The top row stays in sight as the cells change size.
    const int topRow = cellSize() > 0 ? FScroll / cellSize() : 0;
    // cellSize() divides by FColumns, which is why topRow is taken before this line. A count below
    // 1 becomes 1 and keeps that division defined.
    FColumns = std::max(1, columns);
    FCache.clear();
    FAges.clear();
    FCacheBytes = 0;
    // The range goes in before the position, since Windows limits a position to the range the bar
    // has at that moment.
    updateScrollBar();
    scrollTo(topRow * cellSize());
    if (FZoomed >= 0)
        Zoom(FZoomed);
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

RECT TImageGrid::itemsArea() const {
    RECT r{};
    ::GetClientRect(Hwnd, &r);
    // A window lower than the footer gets an empty area, not a negative one.
    r.bottom = std::max(r.top, r.bottom - Scaled(FooterHeight, DpiOf(Hwnd)));
    return r;
}

RECT TImageGrid::footerArea() const {
    RECT r{};
    ::GetClientRect(Hwnd, &r);
    r.top = itemsArea().bottom;
    return r;
}

// Cells are square, and the division rounds down: 402 pixels in 4 columns give 100, leaving a
// strip of 2 at the right. At least 1, as other methods divide by the result.
int TImageGrid::cellSize() const {
    const RECT a = itemsArea();
    return std::max(1, static_cast<int>(a.right - a.left) / FColumns);
}

// Rounds up, so a partly filled last line counts: 10 items in 4 columns give 13 / 4 = 3.
int TImageGrid::rows() const { return (Count() + FColumns - 1) / FColumns; }

int TImageGrid::pageHeight() const {
    const RECT a = itemsArea();
    return std::max(1, static_cast<int>(a.bottom - a.top));
}

RECT TImageGrid::cellRect(int row) const {
    const int s = cellSize();
    const int x = (row % FColumns) * s;
    const int y = (row / FColumns) * s - FScroll;
    return RECT{x, y, x + s, y + s};
}

int TImageGrid::ItemAt(POINT p) const {
    const RECT a = itemsArea();
    if (!::PtInRect(&a, p))
        return -1;
    // The zoomed picture covers the cells, so a point anywhere in the area belongs to it.
    if (FZoomed >= 0)
        return FZoomed;
    const int s = cellSize();
    // Without this check a point in the leftover strip would count as the next line's first cell:
    // with cells of 100 and 4 columns, x = 401 gives column 4.
    if (p.x >= s * FColumns)
        return -1;
    const int row = ((p.y + FScroll) / s) * FColumns + p.x / s;
    return row >= 0 && row < Count() ? row : -1;
}

void TImageGrid::Select(int row) {
    if (Count() == 0)
        return;
    // Clamped, so callers may pass an index past either end: with 10 items, one line down from
    // item 7 in 4 columns asks for 11 and gets 9.
    FSelected = std::clamp(row, 0, Count() - 1);
    ensureVisible(FSelected);
    ::InvalidateRect(Hwnd, nullptr, FALSE);
    if (OnSelect)
        OnSelect(FSelected);
}

// Accepts any y and limits it to the content, so callers add and subtract freely. Content that
// fits the page always ends at 0.
void TImageGrid::scrollTo(int y) {
    const int max = std::max(0, rows() * cellSize() - pageHeight());
    FScroll = std::clamp(y, 0, max);
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_POS;
    si.nPos = FScroll;
    ::SetScrollInfo(Hwnd, SB_VERT, &si, TRUE);
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

void TImageGrid::ensureVisible(int row) {
    // The cell's position already has FScroll taken off, so it is the distance to move: a top of
    // -30 scrolls back by 30, and a bottom of 450 on a page of 400 scrolls on by 50.
    const RECT c = cellRect(row);
    if (c.top < 0)
        scrollTo(FScroll + c.top);
    else if (c.bottom > pageHeight())
        scrollTo(FScroll + (c.bottom - pageHeight()));
}

// Must follow every change to the item count, the columns or the window's size.
// SIF_DISABLENOSCROLL greys the bar instead of hiding it; hiding would widen the client area and
// change the cell size.
void TImageGrid::updateScrollBar() {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // The range includes its last value, hence the - 1. Content of 1000 on a page of 400 gives
    // nMax = 999, and Windows then stops at 999 - 400 + 1 = 600, the same limit as the clamp
    // below.
    si.nMax = std::max(0, rows() * cellSize() - 1);
    si.nPage = static_cast<UINT>(pageHeight());
    FScroll = std::clamp(FScroll, 0, std::max(0, rows() * cellSize() - pageHeight()));
    si.nPos = FScroll;
    ::SetScrollInfo(Hwnd, SB_VERT, &si, TRUE);
}

bool TImageGrid::navigatorShown() const {
    const bool scrolls = rows() * cellSize() > pageHeight();
    return Count() > 1 && (scrolls || FZoomed >= 0);
}

RECT TImageGrid::navButton(int i) const {
    const RECT f = footerArea();
    const int w = Scaled(28, DpiOf(Hwnd));
    const int h = static_cast<int>(f.bottom - f.top) - 4;
    // Centres four slots in the footer. With w = 28 and a width of 400, left is (400 - 112) / 2 =
    // 144, and button 1 spans 172 to 198, leaving a gap of 2.
    const int left = (static_cast<int>(f.left + f.right) - 4 * w) / 2;
    return RECT{left + i * w, f.top + 2, left + (i + 1) * w - 2, f.top + 2 + h};
}

// Decodes the picture anew for the current area, so it is called again when the size changes. It
// sets the selection directly: OnSelect is not called and the grid does not scroll. If decoding
// fails, FZoomed stays set and paint shows a text instead.
void TImageGrid::Zoom(int row) {
    if (row < 0 || row >= Count())
        return;
    FZoomed = row;
    FSelected = row;
    const RECT a = itemsArea();
    FZoomPicture = DecodePicture(Item(row).Data, a.right - a.left - 16, a.bottom - a.top - 16, true);
    FZoomUnreadable = !FZoomPicture;
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

void TImageGrid::CloseZoom() {
    FZoomed = -1;
    FZoomPicture.reset();
    FZoomUnreadable = false;
    if (Hwnd)
        ::InvalidateRect(Hwnd, nullptr, FALSE);
}

void TImageGrid::NextImage() {
    if (Count() == 0)
        return;
    const int row = std::min(Count() - 1, std::max(0, Selected() + 1));
    // Read before Select, which runs the OnSelect callback, so outside code cannot alter the
    // answer in between.
    const bool zoomed = FZoomed >= 0;
    Select(row);
    if (zoomed)
        Zoom(row);
}

void TImageGrid::PreviousImage() {
    if (Count() == 0)
        return;
    const int cur = Selected();
    // With nothing selected both ends up at the first picture; at the first picture it stays
    // there.
    const int row = std::max(0, cur < 0 ? 0 : cur - 1);
    const bool zoomed = FZoomed >= 0;
    Select(row);
    if (zoomed)
        Zoom(row);
}

// Paging moves the grid beneath, so the zoom closes first. The selection stays where it was, even
// out of sight.
void TImageGrid::NextPage() {
    CloseZoom();
    scrollTo(FScroll + pageHeight());
}

void TImageGrid::PreviousPage() {
    CloseZoom();
    scrollTo(FScroll - pageHeight());
}

// Returns the picture decoded for a square of box pixels, or null if it cannot be read. The
// pointer belongs to the cache and may be gone after the next call, so paint draws it at once.
const TPicture* TImageGrid::picture(int row, int box) {
    auto it = FCache.find(row);
    if (it != FCache.end() && it->second.Box == box) {
        // Moves the entry to the front as the most recently used. Splicing keeps the iterator in
        // Age valid.
        FAges.splice(FAges.begin(), FAges, it->second.Age);
        return it->second.Picture.get();
    }
    // An entry of another box size is of no use now. Its bytes, age and entry are removed
    // together, or FCacheBytes would drift away from what the cache holds.
    if (it != FCache.end()) {
        if (it->second.Picture)
            FCacheBytes -= it->second.Picture->Bytes();
        FAges.erase(it->second.Age);
        FCache.erase(it);
    }
    TCached c;
    // A null result is cached as well, so an unreadable item is not decoded again at each paint;
    // it adds no bytes.
    c.Picture = DecodePicture(Item(row).Data, box, box, true);
    c.Box = box;
    FAges.push_front(row);
    c.Age = FAges.begin();
    if (c.Picture)
        FCacheBytes += c.Picture->Bytes();
    const TPicture* p = c.Picture.get();
    FCache.emplace(row, std::move(c));
    trimCache();
    return p;
}

void TImageGrid::trimCache() {
    // The cells on screen are the most recent: the oldest go first, never the one just made.
    while (FCacheBytes > CacheLimitBytes && FAges.size() > 1) {
        const int oldest = FAges.back();
        FAges.pop_back();
        // Found without a check, because each index in FAges has exactly one entry in FCache.
        auto it = FCache.find(oldest);
        if (it->second.Picture)
            FCacheBytes -= it->second.Picture->Bytes();
        FCache.erase(it);
    }
}

void TImageGrid::paint(HDC dc, const RECT& client) {
    const auto began = std::chrono::steady_clock::now();
    const TSkinColors& c = SkinColors();
    const RECT area = itemsArea();
    fillGradient(dc, area, c.ToolBarGradientBase, c.ToolBarGradientEnd);
    if (FZoomed >= 0) {
        if (FZoomPicture) {
            FZoomPicture->Draw(dc, area);
        } else {
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, c.Text);
            RECT r = area;
            ::DrawTextW(dc, L"Bild nicht lesbar", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    } else if (Count() > 0) {
        const int s = cellSize();
        // Only lines touching the page are drawn. With cells of 100, 4 columns, FScroll = 250 and
        // a page of 400, first is 2 * 4 = 8 and last is (6 + 1) * 4 - 1 = 27, or the last item if
        // that comes earlier.
        const int first = std::max(0, (FScroll / s) * FColumns);
        const int last = std::min(Count() - 1, ((FScroll + pageHeight()) / s + 1) * FColumns - 1);
        // The same size as inner below: a cell of 100 leaves 88 after the margin of 6 on both
        // sides.
        const int box = std::max(1, s - 2 * CellMargin);
        for (int row = first; row <= last; ++row) {
            const RECT cell = cellRect(row);
            if (row == FSelected) {
                HBRUSH sel = ::CreateSolidBrush(c.Highlight);
                RECT frame = cell;
                ::InflateRect(&frame, -2, -2);
                ::FrameRect(dc, &frame, sel);
                ::InflateRect(&frame, -1, -1);
                ::FrameRect(dc, &frame, sel);
                ::DeleteObject(sel);
            }
            RECT inner = cell;
            ::InflateRect(&inner, -CellMargin, -CellMargin);
            if (const TPicture* p = picture(row, box))
                p->Draw(dc, inner);
        }
        // Drawn after the pictures, so the dotted frame stays on top.
        if (FFocused && FSelected >= 0) {
            RECT focus = cellRect(FSelected);
            ::InflateRect(&focus, -1, -1);
            ::DrawFocusRect(dc, &focus);
        }
    }
    paintFooter(dc, footerArea());
    (void)client;
    BenchMark("grid-paint",
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count());
}

void TImageGrid::paintFooter(HDC dc, const RECT& footer) {
    const TSkinColors& c = SkinColors();
    fillGradient(dc, footer, c.ToolBarGradientBase, c.ToolBarGradientEnd);
    if (!navigatorShown())
        return;
    const bool scrolls = rows() * cellSize() > pageHeight();
    ::SetBkMode(dc, TRANSPARENT);
    HBRUSH button = ::CreateSolidBrush(c.Button);
    for (int i = 0; i < 4; ++i) {
        const RECT r = navButton(i);
        ::FillRect(dc, &r, button);
        // Stepping through pictures is possible whenever the navigator shows; the page buttons
        // turn grey if the lines fit on one page.
        const bool on = (i == 1 || i == 2) || scrolls;
        ::SetTextColor(dc, on ? c.ButtonText : c.DisabledText);
        RECT t = r;
        ::DrawTextW(dc, NavTexts[i], -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    ::DeleteObject(button);
}

LRESULT TImageGrid::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(Hwnd, &ps);
        RECT client{};
        ::GetClientRect(Hwnd, &client);
        // Drawn off screen, then copied: no flicker while scrolling.
        HDC mem = ::CreateCompatibleDC(dc);
        // At least 1 by 1, so a window of no size still gets a bitmap to select.
        HBITMAP bmp = ::CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom));
        // Kept to be selected again at the end, since a bitmap cannot be deleted while a DC holds
        // it.
        const HGDIOBJ old = ::SelectObject(mem, bmp);
        ::SelectObject(mem, UiFont(DpiOf(Hwnd)));
        paint(mem, client);
        ::BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
        ::DeleteObject(bmp);
        ::DeleteDC(mem);
        ::EndPaint(Hwnd, &ps);
        return 0;
    }
    case WM_SIZE:
        updateScrollBar();
        if (FZoomed >= 0)
            Zoom(FZoomed);
        ::InvalidateRect(Hwnd, nullptr, FALSE);
        return 0;
    case WM_VSCROLL: {
        SCROLLINFO si{};
        si.cbSize = sizeof(si);
        si.fMask = SIF_ALL;
        ::GetScrollInfo(Hwnd, SB_VERT, &si);
        int y = FScroll;
        switch (LOWORD(wp)) {
        case SB_LINEUP: y -= cellSize() / 4; break;
        case SB_LINEDOWN: y += cellSize() / 4; break;
        case SB_PAGEUP: y -= pageHeight(); break;
        case SB_PAGEDOWN: y += pageHeight(); break;
        case SB_THUMBTRACK:
        // Taken from GetScrollInfo because the message itself carries just 16 bits of the
        // position, too few for a long grid.
        case SB_THUMBPOSITION: y = si.nTrackPos; break;
        case SB_TOP: y = 0; break;
        // Beyond the last allowed position, but scrollTo clamps it.
        case SB_BOTTOM: y = si.nMax; break;
        default: break;
        }
        scrollTo(y);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // One notch is WHEEL_DELTA and moves half a cell: with cells of 200, 120 * 200 / 240 =
        // 100. Finer wheels send smaller deltas and move in proportion. The wheel does nothing
        // while zoomed.
        if (FZoomed < 0)
            scrollTo(FScroll - GET_WHEEL_DELTA_WPARAM(wp) * cellSize() / (2 * WHEEL_DELTA));
        return 0;
    // lp is null when the dialog code asks in general and not about one key. Wanting the arrows
    // keeps them from moving the focus to another control.
    case WM_GETDLGCODE:
        // Enter zooms and Esc closes the zoom while the browser has the focus.
        if (lp && (reinterpret_cast<const MSG*>(lp)->wParam == VK_RETURN ||
                   (reinterpret_cast<const MSG*>(lp)->wParam == VK_ESCAPE && FZoomed >= 0)))
            return DLGC_WANTARROWS | DLGC_WANTMESSAGE;
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        FFocused = msg == WM_SETFOCUS;
        // Gives the focus frame a cell to stand on. OnSelect is not called for this.
        if (FFocused && FSelected < 0 && Count() > 0)
            FSelected = 0;
        ::InvalidateRect(Hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN: ::SetFocus(Hwnd); return 0;
    case WM_LBUTTONUP: {
        const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // Tested before the zoom, because otherwise a click on a button would close the picture
        // instead of stepping to the next.
        if (navigatorShown()) {
            for (int i = 0; i < 4; ++i) {
                const RECT r = navButton(i);
                if (::PtInRect(&r, p)) {
                    switch (i) {
                    case 0: PreviousPage(); break;
                    case 1: PreviousImage(); break;
                    case 2: NextImage(); break;
                    default: NextPage(); break;
                    }
                    return 0;
                }
            }
        }
        if (FZoomed >= 0) {
            // A click on the zoomed picture closes it again.
            CloseZoom();
            return 0;
        }
        const int row = ItemAt(p);
        if (row >= 0) {
            Select(row);
            Zoom(row);
        }
        return 0;
    }
    case WM_KEYDOWN: {
        const int step = static_cast<int>(wp);
        // While zoomed, keys not named here are swallowed, so the grid beneath does not move
        // unseen.
        if (FZoomed >= 0) {
            if (step == VK_ESCAPE || step == VK_RETURN)
                CloseZoom();
            else if (step == VK_RIGHT)
                NextImage();
            else if (step == VK_LEFT)
                PreviousImage();
            return 0;
        }
        const int cur = FSelected < 0 ? 0 : FSelected;
        // Whole lines only: a page of 400 with cells of 150 gives 2 lines, with 4 columns 8 items.
        // A page lower than one cell still moves by a line.
        const int perPage = std::max(1, pageHeight() / cellSize()) * FColumns;
        switch (step) {
        case VK_RIGHT: Select(cur + 1); break;
        case VK_LEFT: Select(cur - 1); break;
        case VK_DOWN: Select(cur + FColumns); break;
        case VK_UP: Select(cur - FColumns); break;
        case VK_NEXT: Select(cur + perPage); break;
        case VK_PRIOR: Select(cur - perPage); break;
        case VK_HOME: Select(0); break;
        case VK_END: Select(Count() - 1); break;
        case VK_RETURN:
        case VK_SPACE:
            if (FSelected >= 0)
                Zoom(FSelected);
            break;
        default: return ::DefWindowProcW(Hwnd, msg, wp, lp);
        }
        return 0;
    }
    case WM_CONTEXTMENU: {
        POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // Windows sends -1, -1 for the menu key and Shift+F10. The macros keep the sign, so points
        // on a monitor left of the main one work too.
        const bool byKeyboard = screen.x == -1 && screen.y == -1;
        int row = -1; // under the pointer
        if (byKeyboard) {
            const int selected = Selected();
            // Beside the picture it acts on when that is in sight.
            RECT cell = FZoomed >= 0 || selected < 0 ? itemsArea() : cellRect(selected);
            screen = {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
            ::ClientToScreen(Hwnd, &screen);
        } else {
            POINT client = screen;
            ::ScreenToClient(Hwnd, &client);
            row = ItemAt(client);
        }
        // From the keyboard row stays -1, so the receiver has to look at byKeyboard and take the
        // selection; with the mouse, -1 means no picture under the pointer.
        if (OnContextMenu)
            OnContextMenu(row, screen, byKeyboard);
        return 0;
    }
    default: break;
    }
    return ::DefWindowProcW(Hwnd, msg, wp, lp);
}

} // namespace orv::win
