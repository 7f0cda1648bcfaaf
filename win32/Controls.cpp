#include "Controls.h"

#include <uxtheme.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace orv::win {

namespace {

HFONT makeFont(UINT dpi, int weight) {
    // 8 points at the given DPI, as the Qt window's Tahoma 8.
    return ::CreateFontW(-MulDiv(8, static_cast<int>(dpi), 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                         L"Tahoma");
}

} // namespace

HFONT UiFont(UINT dpi) {
    static std::map<UINT, HFONT> fonts;
    auto& f = fonts[dpi];
    if (!f)
        f = makeFont(dpi, FW_NORMAL);
    return f;
}

HFONT UiBoldFont(UINT dpi) {
    static std::map<UINT, HFONT> fonts;
    auto& f = fonts[dpi];
    if (!f)
        f = makeFont(dpi, FW_BOLD);
    return f;
}

UINT DpiOf(HWND window) {
    // Windows 10 1607 on; older systems and wine without it draw at 96 DPI.
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto get = reinterpret_cast<TGetDpiForWindow>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = get && window ? get(window) : 96;
    return dpi ? dpi : 96;
}

void TCtrl::create(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle, HWND parent, int id) {
    Id = id;
    Hwnd = ::CreateWindowExW(exStyle, cls, text.c_str(), style | WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(Hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(DpiOf(parent))), FALSE);
}

void TCtrl::SetText(const std::wstring& text) const { ::SetWindowTextW(Hwnd, text.c_str()); }

std::wstring TCtrl::Text() const {
    std::wstring s(static_cast<std::size_t>(::GetWindowTextLengthW(Hwnd)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(::GetWindowTextW(Hwnd, s.data(), static_cast<int>(s.size()))));
    return s;
}

void TCtrl::SetEnabled(bool on) const { ::EnableWindow(Hwnd, on); }
bool TCtrl::Enabled() const { return ::IsWindowEnabled(Hwnd) != FALSE; }
void TCtrl::SetVisible(bool on) const { ::ShowWindow(Hwnd, on ? SW_SHOWNA : SW_HIDE); }
bool TCtrl::Visible() const { return (::GetWindowLongW(Hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }
void TCtrl::Move(int x, int y, int w, int h) const { ::MoveWindow(Hwnd, x, y, w < 0 ? 0 : w, h < 0 ? 0 : h, TRUE); }

void TButtonCtrl::Create(HWND parent, int id, const std::wstring& caption) {
    create(WC_BUTTONW, caption, BS_PUSHBUTTON | BS_OWNERDRAW | WS_TABSTOP, 0, parent, id);
}

void TCheckBoxCtrl::Create(HWND parent, int id, const std::wstring& caption) {
    create(WC_BUTTONW, caption, BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP, 0, parent, id);
    // Unthemed, so the window's text colour applies.
    ::SetWindowTheme(Hwnd, L"", L"");
}

bool TCheckBoxCtrl::Checked() const { return ::SendMessageW(Hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void TCheckBoxCtrl::SetChecked(bool on) const {
    ::SendMessageW(Hwnd, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TLabelCtrl::Create(HWND parent, int id, const std::wstring& caption, DWORD align) {
    create(WC_STATICW, caption, align | SS_NOPREFIX, 0, parent, id);
}

void TEditCtrl::Create(HWND parent, int id, const std::wstring& cue) {
    create(WC_EDITW, L"", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, parent, id);
    ::SendMessageW(Hwnd, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue.c_str()));
}

void TProgressCtrl::Create(HWND parent, int id) {
    create(PROGRESS_CLASSW, L"", 0, 0, parent, id);
    SetRange(100);
}

void TProgressCtrl::SetRange(int max) const { ::SendMessageW(Hwnd, PBM_SETRANGE32, 0, max); }
void TProgressCtrl::SetPos(int pos) const { ::SendMessageW(Hwnd, PBM_SETPOS, static_cast<WPARAM>(pos), 0); }
void TProgressCtrl::SetBusy(bool on) const {
    LONG style = ::GetWindowLongW(Hwnd, GWL_STYLE);
    style = on ? style | PBS_MARQUEE : style & ~PBS_MARQUEE;
    ::SetWindowLongW(Hwnd, GWL_STYLE, style);
    ::SendMessageW(Hwnd, PBM_SETMARQUEE, on, 30);
}

void TTrackBarCtrl::Create(HWND parent, int id, int min, int max, int pos) {
    create(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM | WS_TABSTOP, 0, parent, id);
    ::SendMessageW(Hwnd, TBM_SETRANGE, TRUE, MAKELPARAM(min, max));
    ::SendMessageW(Hwnd, TBM_SETTICFREQ, 1, 0);
    ::SendMessageW(Hwnd, TBM_SETPAGESIZE, 0, 1);
    SetPos(pos);
}

int TTrackBarCtrl::Pos() const { return static_cast<int>(::SendMessageW(Hwnd, TBM_GETPOS, 0, 0)); }
void TTrackBarCtrl::SetPos(int pos) const { ::SendMessageW(Hwnd, TBM_SETPOS, TRUE, pos); }

void TTabsCtrl::Create(HWND parent, int id) {
    create(WC_TABCONTROLW, L"", TCS_TABS | TCS_FOCUSONBUTTONDOWN | TCS_OWNERDRAWFIXED | WS_TABSTOP | WS_CLIPSIBLINGS, 0,
           parent, id);
    ::SendMessageW(Hwnd, TCM_SETPADDING, 0, MAKELPARAM(12, 6));
}

void TTabsCtrl::Add(const std::wstring& caption) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption.c_str());
    ::SendMessageW(Hwnd, TCM_INSERTITEMW, static_cast<WPARAM>(Count()), reinterpret_cast<LPARAM>(&item));
}

int TTabsCtrl::Current() const { return static_cast<int>(::SendMessageW(Hwnd, TCM_GETCURSEL, 0, 0)); }
void TTabsCtrl::SetCurrent(int page) const { ::SendMessageW(Hwnd, TCM_SETCURSEL, static_cast<WPARAM>(page), 0); }
int TTabsCtrl::Count() const { return static_cast<int>(::SendMessageW(Hwnd, TCM_GETITEMCOUNT, 0, 0)); }

int TTabsCtrl::RowHeight() const {
    RECT r{};
    if (!::SendMessageW(Hwnd, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)))
        return 24;
    return r.bottom + 2;
}

void TListViewCtrl::Create(HWND parent, int id, bool ownerData) {
    create(WC_LISTVIEWW, L"",
           LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP | (ownerData ? LVS_OWNERDATA : 0u), 0, parent,
           id);
    ListView_SetExtendedListViewStyle(Hwnd, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
}

void TListViewCtrl::AddColumn(const std::wstring& caption, int width, int format) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = format;
    c.cx = width;
    c.pszText = const_cast<wchar_t*>(caption.c_str());
    const HWND header = ListView_GetHeader(Hwnd);
    const int n = header ? Header_GetItemCount(header) : 0;
    ::SendMessageW(Hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&c));
}

void TListViewCtrl::Clear() const { ListView_DeleteAllItems(Hwnd); }

int TListViewCtrl::AddRow(const std::vector<std::wstring>& cells) const {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = Rows();
    item.pszText = const_cast<wchar_t*>(cells.empty() ? L"" : cells[0].c_str());
    const int row = static_cast<int>(::SendMessageW(Hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    for (std::size_t c = 1; c < cells.size(); ++c) {
        LVITEMW sub{};
        sub.iSubItem = static_cast<int>(c);
        sub.pszText = const_cast<wchar_t*>(cells[c].c_str());
        ::SendMessageW(Hwnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
    }
    return row;
}

int TListViewCtrl::Selected() const { return ListView_GetNextItem(Hwnd, -1, LVNI_SELECTED); }

void TListViewCtrl::Select(int row) const {
    ListView_SetItemState(Hwnd, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(Hwnd, row, FALSE);
}

std::wstring TListViewCtrl::Cell(int row, int column) const {
    std::wstring s(1024, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = s.data();
    item.cchTextMax = static_cast<int>(s.size());
    const auto n = ::SendMessageW(Hwnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    s.resize(static_cast<std::size_t>(n));
    return s;
}

void TListViewCtrl::FitColumn(int column) const { ListView_SetColumnWidth(Hwnd, column, LVSCW_AUTOSIZE_USEHEADER); }
int TListViewCtrl::Rows() const { return ListView_GetItemCount(Hwnd); }

// The panels are drawn by the window, so the bar itself holds only drawing data: asked
// for a panel's text (by a screen reader, by a test), it answers with the text shown.
LRESULT CALLBACK TStatusBarCtrl::answerText(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self) {
    if (msg == SB_GETTEXTLENGTHW || msg == SB_GETTEXTW) {
        const std::wstring text = reinterpret_cast<const TStatusBarCtrl*>(self)->PanelText(static_cast<int>(LOWORD(w)));
        const auto length = static_cast<WORD>(std::min<std::size_t>(text.size(), 0xFFFF));
        if (msg == SB_GETTEXTW && l)
            std::memcpy(reinterpret_cast<wchar_t*>(l), text.c_str(), (std::size_t{length} + 1) * sizeof(wchar_t));
        return MAKELRESULT(length, 0);
    }
    return ::DefSubclassProc(h, msg, w, l);
}

void TStatusBarCtrl::Create(HWND parent, int id, bool windowBar) {
    create(STATUSCLASSNAMEW, L"", windowBar ? SBARS_SIZEGRIP : CCS_NOPARENTALIGN | CCS_NORESIZE, 0, parent, id);
    ::SetWindowSubclass(Hwnd, &TStatusBarCtrl::answerText, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TStatusBarCtrl::SetPanels(const std::vector<int>& widths) const {
    std::vector<int> edges;
    int x = 0;
    for (const int w : widths) {
        x = w < 0 ? -1 : x + w;
        edges.push_back(x);
    }
    ::SendMessageW(Hwnd, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void TStatusBarCtrl::SetPanelText(int panel, const std::wstring& text) {
    if (panel < 0)
        return;
    if (FTexts.size() <= static_cast<std::size_t>(panel))
        FTexts.resize(static_cast<std::size_t>(panel) + 1);
    FTexts[static_cast<std::size_t>(panel)] = text;
    ::SendMessageW(Hwnd, SB_SETTEXTW, static_cast<WPARAM>(panel) | SBT_OWNERDRAW, static_cast<LPARAM>(panel));
    ::InvalidateRect(Hwnd, nullptr, TRUE);
}

std::wstring TStatusBarCtrl::PanelText(int panel) const {
    return panel >= 0 && static_cast<std::size_t>(panel) < FTexts.size() ? FTexts[static_cast<std::size_t>(panel)]
                                                                         : std::wstring();
}

void TStatusBarCtrl::Draw(const DRAWITEMSTRUCT& d, COLORREF back, COLORREF text) const {
    HBRUSH b = ::CreateSolidBrush(back);
    ::FillRect(d.hDC, &d.rcItem, b);
    ::DeleteObject(b);
    const std::wstring t = PanelText(static_cast<int>(d.itemID));
    ::SetBkMode(d.hDC, TRANSPARENT);
    ::SetTextColor(d.hDC, text);
    ::SelectObject(d.hDC, UiFont(DpiOf(Hwnd)));
    RECT r = d.rcItem;
    r.left += 3;
    r.right -= 3;
    ::DrawTextW(d.hDC, t.c_str(), static_cast<int>(t.size()), &r,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS);
}

int TStatusBarCtrl::Height() const {
    RECT r{};
    ::GetWindowRect(Hwnd, &r);
    return r.bottom - r.top;
}

void TToolTips::Create(HWND owner) {
    FOwner = owner;
    FHwnd = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(FHwnd, TTM_SETMAXTIPWIDTH, 0, 400);
}

// The control keeps its own copy of each text.
void TToolTips::Add(HWND control, const std::wstring& text) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = FOwner;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = const_cast<wchar_t*>(text.c_str());
    ::SendMessageW(FHwnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void TToolTips::Set(HWND control, const std::wstring& text) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = FOwner;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = const_cast<wchar_t*>(text.c_str());
    ::SendMessageW(FHwnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

} // namespace orv::win
