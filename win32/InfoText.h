// The information text above the database list: a fixed text in the few tags the window
// draws itself (B, U, I, br, p), word-wrapped into a rectangle.
#pragma once

#include <windows.h>

#include <string_view>

namespace orv::win {

void DrawInfoText(HDC dc, const RECT& into, std::wstring_view html, UINT dpi);

} // namespace orv::win
