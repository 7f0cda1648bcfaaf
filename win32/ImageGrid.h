// The image browser: a scrolling grid of every picture of a database, drawn by itself.
// Items keep the stored bytes and the database index (Tag); pixels are decoded only for
// the cells on screen, at the cell's size, and kept in a cache bounded in bytes. A click
// shows one picture large (zoom); the footer's navigator moves by picture or by page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace orv::win {

class TPicture;

struct TGridItem {
    std::vector<std::uint8_t> Data; // stored image bytes, unchanged
    std::int32_t Tag = -1;          // index of the entry in the database
};

class TImageGrid {
public:
    static constexpr const wchar_t* ClassName = L"OrvantaImageGrid";
    static void Register();

    TImageGrid();
    ~TImageGrid();
    TImageGrid(const TImageGrid&) = delete;
    TImageGrid& operator=(const TImageGrid&) = delete;

    HWND Hwnd = nullptr;
    void Create(HWND parent, int id);

    void Clear();
    void Append(std::vector<TGridItem> items);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TGridItem& Item(int row) const { return FItems[static_cast<std::size_t>(row)]; }
    std::uint64_t DataBytes() const { return FDataBytes; }

    int Columns() const { return FColumns; }
    void SetColumns(int columns);
    // Item at a client point, or -1; while zoomed, the zoomed item where its picture is.
    int ItemAt(POINT client) const;
    int Selected() const { return FZoomed >= 0 ? FZoomed : FSelected; }
    void Select(int row);

    void Zoom(int row);
    void CloseZoom();
    int Zoomed() const { return FZoomed; }
    void NextImage();
    void PreviousImage();
    void NextPage();
    void PreviousPage();

    // A menu is asked for at a screen point: by the keys (rowUnderPointer -1), or by the
    // mouse over rowUnderPointer (-1: no picture there).
    std::function<void(int rowUnderPointer, POINT screen, bool byKeyboard)> OnContextMenu;
    // The selected picture changed.
    std::function<void(int row)> OnSelect;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void paint(HDC dc, const RECT& client);
    void paintFooter(HDC dc, const RECT& footer);
    RECT itemsArea() const;
    RECT footerArea() const;
    int cellSize() const;
    int rows() const;
    int pageHeight() const;
    RECT cellRect(int row) const;
    void scrollTo(int y);
    void ensureVisible(int row);
    void updateScrollBar();
    bool navigatorShown() const;
    RECT navButton(int i) const;
    const TPicture* picture(int row, int box);
    void trimCache();

    std::vector<TGridItem> FItems;
    std::uint64_t FDataBytes = 0;
    int FColumns = 5;
    int FScroll = 0;
    int FSelected = -1;
    int FZoomed = -1;
    bool FFocused = false;

    struct TCached {
        std::unique_ptr<TPicture> Picture; // none: does not decode
        int Box = 0;
        std::list<int>::iterator Age;
    };
    std::unordered_map<int, TCached> FCache;
    std::list<int> FAges; // most recent first
    std::size_t FCacheBytes = 0;
    std::unique_ptr<TPicture> FZoomPicture;
    bool FZoomUnreadable = false;
};

} // namespace orv::win
