#include "TileView.h"

#include "Colors.h"
#include "Controls.h"
#include "Text.h"
#include "WicImages.h"

#include "WindowTexts.h"

#include <windowsx.h>

#include <algorithm>

namespace orv::win {

namespace {
constexpr int Gap = 8;
constexpr int TextHeight = 22;
} // namespace

TTileView::TTileView() = default;
TTileView::~TTileView() = default;

void TTileView::Register() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = ClassName;
    ::RegisterClassExW(&wc);
}

void TTileView::Create(HWND parent, int id) {
    Hwnd =
        ::CreateWindowExW(0, ClassName, Tx(texts::PageTiles).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10,
                          parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), this);
}

LRESULT CALLBACK TTileView::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TTileView*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->Hwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TTileView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handle(msg, wp, lp) : ::DefWindowProcW(hwnd, msg, wp, lp);
}

bool TTileView::AddTile(std::int32_t tag, std::vector<std::uint8_t> bytes, std::wstring text) {
    if (FTiles.size() >= 4)
        return false;
    TTile t;
    t.Tag = tag;
    t.Bytes = std::move(bytes);
    t.Text = std::move(text);
    // Decoded now, so a page counts only pictures that show; drawn again at the tile's size.
    t.Picture = DecodePicture(t.Bytes, 256, 256);
    if (!t.Picture)
        return false;
    FTiles.push_back(std::move(t));
    if (FCurrent < 0)
        FCurrent = 0;
    ::InvalidateRect(Hwnd, nullptr, FALSE);
    return true;
}

void TTileView::Clear() {
    FTiles.clear();
    FCurrent = -1;
    FMaximized = -1;
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

void TTileView::SetTileText(int tile, std::wstring text) {
    FTiles[static_cast<std::size_t>(tile)].Text = std::move(text);
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

void TTileView::Maximize(int tile) {
    if (tile < 0 || tile >= TileCount())
        return;
    FMaximized = tile;
    FCurrent = tile;
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

void TTileView::Restore() {
    FMaximized = -1;
    ::InvalidateRect(Hwnd, nullptr, FALSE);
}

RECT TTileView::tileRect(int tile) const {
    RECT c{};
    ::GetClientRect(Hwnd, &c);
    if (FMaximized >= 0) {
        if (tile != FMaximized)
            return RECT{};
        ::InflateRect(&c, -Gap, -Gap);
        return c;
    }
    const int w = (static_cast<int>(c.right) - 3 * Gap) / 2;
    const int h = (static_cast<int>(c.bottom) - 3 * Gap) / 2;
    const int x = Gap + (tile % 2) * (w + Gap);
    const int y = Gap + (tile / 2) * (h + Gap);
    return RECT{x, y, x + w, y + h};
}

int TTileView::TileAt(POINT p) const {
    for (int i = 0; i < TileCount(); ++i) {
        const RECT r = tileRect(i);
        if (::PtInRect(&r, p))
            return i;
    }
    return -1;
}

void TTileView::paint(HDC dc, const RECT& client) {
    const TSkinColors& c = SkinColors();
    ::FillRect(dc, &client, WindowBrush());
    HBRUSH tileBack = ::CreateSolidBrush(c.TileBack);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, c.Text);
    for (int i = 0; i < TileCount(); ++i) {
        TTile& t = FTiles[static_cast<std::size_t>(i)];
        const RECT r = tileRect(i);
        if (::IsRectEmpty(&r))
            continue;
        ::FillRect(dc, &r, tileBack);
        RECT pic = r;
        ::InflateRect(&pic, -4, -4);
        pic.bottom -= TextHeight;
        const int box = std::max(1, static_cast<int>(std::min(pic.right - pic.left, pic.bottom - pic.top)));
        if (t.Box != box) {
            // Stretched to the tile with its aspect ratio, from the stored bytes.
            if (auto p = DecodePicture(t.Bytes, pic.right - pic.left, pic.bottom - pic.top, true))
                t.Picture = std::move(p);
            t.Box = box;
        }
        if (t.Picture)
            t.Picture->Draw(dc, pic);
        RECT text{r.left + 4, pic.bottom, r.right - 4, r.bottom - 2};
        ::DrawTextW(dc, t.Text.c_str(), -1, &text,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX);
        if (FFocused && i == FCurrent) {
            RECT f = r;
            ::InflateRect(&f, -1, -1);
            ::DrawFocusRect(dc, &f);
        }
    }
    ::DeleteObject(tileBack);
}

LRESULT TTileView::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(Hwnd, &ps);
        RECT client{};
        ::GetClientRect(Hwnd, &client);
        HDC mem = ::CreateCompatibleDC(dc);
        HBITMAP bmp = ::CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom));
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
    case WM_SIZE: ::InvalidateRect(Hwnd, nullptr, FALSE); return 0;
    case WM_GETDLGCODE:
        // Enter and Esc are the view's own while it has the focus.
        if (lp && (reinterpret_cast<const MSG*>(lp)->wParam == VK_RETURN ||
                   (reinterpret_cast<const MSG*>(lp)->wParam == VK_ESCAPE && FMaximized >= 0)))
            return DLGC_WANTARROWS | DLGC_WANTMESSAGE;
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        FFocused = msg == WM_SETFOCUS;
        ::InvalidateRect(Hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN: {
        ::SetFocus(Hwnd);
        const int t = TileAt(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        if (t >= 0) {
            FCurrent = t;
            if (OnSelect)
                OnSelect(t);
        }
        ::InvalidateRect(Hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        if (FMaximized >= 0)
            Restore();
        else
            Maximize(TileAt(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}));
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE && FMaximized >= 0) {
            Restore();
            return 0;
        }
        if (wp == VK_RETURN && TileCount() > 0) {
            if (FMaximized >= 0)
                Restore();
            else if (FCurrent >= 0)
                Maximize(FCurrent);
            return 0;
        }
        if (TileCount() > 0) {
            int t = FCurrent < 0 ? 0 : FCurrent;
            switch (wp) {
            case VK_RIGHT: t += 1; break;
            case VK_LEFT: t -= 1; break;
            case VK_DOWN: t += 2; break;
            case VK_UP: t -= 2; break;
            default: return ::DefWindowProcW(Hwnd, msg, wp, lp);
            }
            FCurrent = std::clamp(t, 0, TileCount() - 1);
            if (FMaximized >= 0)
                FMaximized = FCurrent; // the maximised view follows the keys
            if (OnSelect)
                OnSelect(FCurrent);
            ::InvalidateRect(Hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_CONTEXTMENU: {
        POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        const bool byKeyboard = screen.x == -1 && screen.y == -1;
        int under = -1;
        if (byKeyboard) {
            // At the tile it acts on.
            RECT r{};
            if (FCurrent >= 0)
                r = tileRect(FCurrent);
            else
                ::GetClientRect(Hwnd, &r);
            screen = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ::ClientToScreen(Hwnd, &screen);
        } else {
            POINT client = screen;
            ::ScreenToClient(Hwnd, &client);
            under = TileAt(client);
        }
        if (OnContextMenu)
            OnContextMenu(under, screen, byKeyboard);
        return 0;
    }
    default: break;
    }
    return ::DefWindowProcW(Hwnd, msg, wp, lp);
}

} // namespace orv::win
