// The update wizard on Windows: one modal window whose pages follow the window layer's
// flow (UpdateFlow) with its German texts, over TWinUpdate.
#pragma once

#include "WinUpdate.h"

#include <windows.h>

namespace orv::win {

// Shows the wizard modally from its first page; true when the user pressed
// "Neu starten" after a finished update.
bool RunUpdateWizard(HWND owner, TWinUpdate& update);

} // namespace orv::win
