// The colours the skin draws with, taken once from the active style of window/Styles
// (the style the shared settings name, else the built-in "Windows10 Dark"); the defaults
// below are that built-in style's.
#pragma once

#include <windows.h>

namespace orv::win {

struct TSkinColors {
    COLORREF Window = RGB(0x2B, 0x2B, 0x2B);
    COLORREF WindowText = RGB(0xF0, 0xF0, 0xF0);
    COLORREF Base = RGB(0x1F, 0x1F, 0x1F);
    COLORREF Text = RGB(0xF0, 0xF0, 0xF0);
    COLORREF Button = RGB(0x3C, 0x3C, 0x3C); // also scButtonNormal
    COLORREF ButtonText = RGB(0xF0, 0xF0, 0xF0);
    COLORREF DisabledText = RGB(0x80, 0x80, 0x80);
    COLORREF Highlight = RGB(0x00, 0x78, 0xD7);
    COLORREF HighlightedText = RGB(0xFF, 0xFF, 0xFF);
    COLORREF Border = RGB(0x55, 0x55, 0x55);
    COLORREF ToolBarGradientBase = RGB(0x2B, 0x2B, 0x2B);
    COLORREF ToolBarGradientEnd = RGB(0x20, 0x20, 0x20);
    COLORREF TileBack = RGB(0x00, 0x00, 0x00);
    COLORREF InfoBack = RGB(0xFF, 0xFF, 0xFF); // the information text is written for a white ground
    COLORREF InfoText = RGB(0x00, 0x00, 0x00);
    bool Dark = true;
};

// The colours in use.
const TSkinColors& SkinColors();

// Brushes of the colours above, made once.
HBRUSH WindowBrush();
HBRUSH BaseBrush();
HBRUSH InfoBrush();

} // namespace orv::win
