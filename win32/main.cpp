// orvanta.exe: the program block. COM for the pickers and WIC, the common controls, the
// one window and its message loop.
#include "MainWindow.h"

#include "Dialogs.h"

#include "VLBaseUtils.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <exception>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Copies of evidence a killed run left in its private folder go first.
    (void)orv::WipeLeftoverCopies();
    orv::SetBeepHook([] { ::MessageBeep(MB_OK); });
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                                              ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    int rc = 0;
    try {
        // Started elevated for an update: the wizard alone, then the process ends; the
        // examiner's own process starts the new version.
        if (const std::optional<int> code = orv::win::RunElevatedCommand()) {
            if (SUCCEEDED(com))
                ::CoUninitialize();
            return *code;
        }
        orv::win::TMainWindow window;
        if (window.Create(show))
            rc = window.Run();
    } catch (const std::exception& e) {
        orv::win::ShowException(nullptr, e);
        rc = 1;
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return rc;
}
