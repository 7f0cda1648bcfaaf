// The paged tile view: up to four pictures in two rows of two, each with its text (the
// original path from the search index) below it. The window fills it a page at a time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::win {

class TPicture;

class TTileView {
public:
    static constexpr const wchar_t* ClassName = L"OrvantaTileView";
    static void Register();

    TTileView();
    ~TTileView();
    TTileView(const TTileView&) = delete;
    TTileView& operator=(const TTileView&) = delete;

    HWND Hwnd = nullptr;
    void Create(HWND parent, int id);

    // Adds a tile when the bytes decode; false (and nothing added) when they do not.
    bool AddTile(std::int32_t tag, std::vector<std::uint8_t> bytes, std::wstring text);
    void Clear();
    int TileCount() const { return static_cast<int>(FTiles.size()); }
    std::int32_t TileTag(int tile) const { return FTiles[static_cast<std::size_t>(tile)].Tag; }
    void SetTileText(int tile, std::wstring text);
    int CurrentTile() const { return FCurrent; }
    // One tile over the whole view (double click or Enter), and back (again, or Esc).
    void Maximize(int tile);
    void Restore();
    int Maximized() const { return FMaximized; }
    int TileAt(POINT client) const;

    std::function<void(int tileUnderPointer, POINT screen, bool byKeyboard)> OnContextMenu;
    // A tile was clicked or chosen by the keys.
    std::function<void(int tile)> OnSelect;

private:
    struct TTile {
        std::int32_t Tag = -1;
        std::vector<std::uint8_t> Bytes; // the page's four, to draw again at a new size
        std::wstring Text;
        std::unique_ptr<TPicture> Picture;
        int Box = 0;
    };
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    RECT tileRect(int tile) const;
    void paint(HDC dc, const RECT& client);

    std::vector<TTile> FTiles;
    int FCurrent = -1;
    int FMaximized = -1;
    bool FFocused = false;
};

} // namespace orv::win
