// A thin layer over the Win32 controls: one small class per control, each holding its
// window handle and the few calls the window makes on it. Messages are handled in one
// place, the main window's procedure; these classes only create and set.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

namespace orv::win {

// The window's one font (the Qt window's Tahoma 8 pt), made for a DPI.
HFONT UiFont(UINT dpi = 96);
HFONT UiBoldFont(UINT dpi = 96);
// Pixels of the design (at 96 DPI) at dpi.
inline int Scaled(int px, UINT dpi) { return MulDiv(px, static_cast<int>(dpi), 96); }
UINT DpiOf(HWND window);

class TCtrl {
public:
    HWND Hwnd = nullptr;
    int Id = 0;

    void SetText(const std::wstring& text) const;
    std::wstring Text() const;
    void SetEnabled(bool on) const;
    bool Enabled() const;
    void SetVisible(bool on) const;
    bool Visible() const;
    void Move(int x, int y, int w, int h) const;
    void Move(const RECT& r) const { Move(r.left, r.top, r.right - r.left, r.bottom - r.top); }

protected:
    // Creates the control as a child of parent and gives it the window's font.
    void create(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle, HWND parent, int id);
};

// A push button, drawn by the window (dark); Tag tells the pages apart.
class TButtonCtrl : public TCtrl {
public:
    int Tag = 0;
    void Create(HWND parent, int id, const std::wstring& caption);
};

class TCheckBoxCtrl : public TCtrl {
public:
    void Create(HWND parent, int id, const std::wstring& caption);
    bool Checked() const;
    void SetChecked(bool on) const;
};

class TLabelCtrl : public TCtrl {
public:
    void Create(HWND parent, int id, const std::wstring& caption, DWORD align = SS_LEFT);
};

class TEditCtrl : public TCtrl {
public:
    void Create(HWND parent, int id, const std::wstring& cue);
};

class TProgressCtrl : public TCtrl {
public:
    void Create(HWND parent, int id);
    void SetRange(int max) const;
    void SetPos(int pos) const;
    void SetBusy(bool on) const; // marquee while the total is unknown
};

class TTrackBarCtrl : public TCtrl {
public:
    void Create(HWND parent, int id, int min, int max, int pos);
    int Pos() const;
    void SetPos(int pos) const;
};

class TTabsCtrl : public TCtrl {
public:
    void Create(HWND parent, int id);
    void Add(const std::wstring& caption);
    int Current() const;
    void SetCurrent(int page) const;
    int Count() const;
    // Height of the row of tabs.
    int RowHeight() const;
};

class TListViewCtrl : public TCtrl {
public:
    // Report mode, whole rows selected, one at a time; virtual (the window hands each
    // cell's text when asked) with ownerData.
    void Create(HWND parent, int id, bool ownerData = false);
    void AddColumn(const std::wstring& caption, int width, int format = LVCFMT_LEFT);
    void Clear() const;
    int AddRow(const std::vector<std::wstring>& cells) const;
    int Selected() const;
    void Select(int row) const;
    std::wstring Cell(int row, int column) const;
    void FitColumn(int column) const;
    int Rows() const;
};

class TStatusBarCtrl : public TCtrl {
public:
    // The window's own bar sits at its bottom; another one where it is placed.
    void Create(HWND parent, int id, bool windowBar);
    // The panels' widths; the last one takes the rest (-1).
    void SetPanels(const std::vector<int>& widths) const;
    // The panels are drawn by the window (Draw), in its colours.
    void SetPanelText(int panel, const std::wstring& text);
    std::wstring PanelText(int panel) const;
    int Height() const;
    void Draw(const DRAWITEMSTRUCT& d, COLORREF back, COLORREF text) const;

private:
    static LRESULT CALLBACK answerText(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR self);
    std::vector<std::wstring> FTexts;
};

// The hints of the controls.
class TToolTips {
public:
    void Create(HWND owner);
    void Add(HWND control, const std::wstring& text);
    void Set(HWND control, const std::wstring& text);

private:
    HWND FHwnd = nullptr;
    HWND FOwner = nullptr;
};

} // namespace orv::win
