// Which picture a view's context menu acts on.
#pragma once

namespace orv {

// Row of a view the menu acts on, or -1 for no menu. A menu opened from the keyboard
// belongs to the selected picture wherever the focus and the mouse are; one opened by
// the mouse to the picture under the pointer.
inline int ContextMenuRow(bool ByKeyboard, int SelectedRow, int RowUnderPointer) {
    return ByKeyboard ? SelectedRow : RowUnderPointer;
}

} // namespace orv
