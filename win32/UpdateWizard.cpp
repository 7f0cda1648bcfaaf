#include "UpdateWizard.h"

#include "Controls.h"
#include "Text.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <optional>
#include <vector>

namespace orv::win {

namespace {

constexpr wchar_t WizardClass[] = L"OrvantaUpdateWizard";
constexpr UINT WM_START_DOWNLOAD = WM_APP + 40;
constexpr UINT CmdNotepad = 1;

// The text in the system's editor, from a file of its own in the temporary folder.
void showNotepad(const std::wstring& text) {
    wchar_t dir[MAX_PATH + 1] = {}, file[MAX_PATH + 1] = {};
    if (!::GetTempPathW(MAX_PATH, dir) || !::GetTempFileNameW(dir, L"Orv", 0, file))
        return;
    std::wstring name(file);
    name += L".txt";
    ::DeleteFileW(file);
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    const std::string utf8 = "\xEF\xBB\xBF" + Utf8(text);
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(h);
    if (ok)
        ::ShellExecuteW(nullptr, L"open", name.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The text field's own menu gives way to the wizard's one entry; ref names its text.
LRESULT CALLBACK textFieldProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    if (msg == WM_CONTEXTMENU && !reinterpret_cast<const std::wstring*>(ref)->empty()) {
        const auto* caption = reinterpret_cast<const std::wstring*>(ref);
        HMENU menu = ::CreatePopupMenu();
        ::AppendMenuW(menu, MF_STRING, CmdNotepad, caption->c_str());
        POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        if (at.x == -1 && at.y == -1) {
            at = {0, 0};
            ::ClientToScreen(hwnd, &at);
        }
        const UINT chosen = static_cast<UINT>(
            ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr));
        ::DestroyMenu(menu);
        if (chosen == CmdNotepad) {
            std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
            text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
            showNotepad(text);
        }
        return 0;
    }
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}
enum : int {
    IdTitle = 100,
    IdBody,
    IdText,
    IdAccept,
    IdDecline,
    IdFileLabel,
    IdFileBar,
    IdAllLabel,
    IdAllBar,
    IdRestart,
    IdNext,
    IdExit,
    IdCancel
};

class TWizard {
public:
    explicit TWizard(TWinUpdate& update) : FUpdate(update) {}
    bool Run(HWND owner);

private:
    TWinUpdate& FUpdate;
    const TUpdateWizardTexts FTexts;
    HWND FHwnd = nullptr;
    HFONT FFont = nullptr, FTitleFont = nullptr;
    HWND FTitle{}, FBody{}, FText{}, FAccept{}, FDecline{}, FFileLabel{}, FFileBar{}, FAllLabel{}, FAllBar{};
    HWND FRestart{}, FNext{}, FExit{}, FCancel{};
    TWizardPage FPage = TWizardPage::Welcome;
    TCheckResult FCheck = TCheckResult::UpToDate;
    std::optional<TDownloadResult> FDownload;
    bool FDownloading = false, FCancelled = false, FRestartRequested = false, FDone = false;
    std::wstring FPopupCaption; // of the text field's menu, by page

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    HWND child(const wchar_t* cls, const char* text, DWORD style, int id, bool title = false);
    void layout();
    void show(TWizardPage page);
    void next();
    void download();
    void close() { FDone = true; }
};

HWND TWizard::child(const wchar_t* cls, const char* text, DWORD style, int id, bool title) {
    HWND h = ::CreateWindowExW(0, cls, Tx(text).c_str(), WS_CHILD | style, 0, 0, 10, 10, FHwnd,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(title ? FTitleFont : FFont), TRUE);
    return h;
}

bool TWizard::Run(HWND owner) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = WizardClass;
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    ::RegisterClassExW(&wc); // a second registration fails harmlessly

    const UINT dpi = owner ? DpiOf(owner) : 96;
    // Verdana, bold, 12 pixels high at 96 dpi.
    FFont = ::CreateFontW(-Scaled(12, dpi), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Verdana");
    FTitleFont = ::CreateFontW(-Scaled(16, dpi), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Verdana");
    const int w = Scaled(560, dpi), h = Scaled(400, dpi);
    RECT area{};
    if (owner)
        ::GetWindowRect(owner, &area);
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    FHwnd = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, WizardClass, Tx(UpdateWizardCaption).c_str(),
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                              area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
                              w, h, owner, nullptr, wc.hInstance, this);
    if (!FHwnd)
        return false;
    FTitle = child(L"STATIC", "", SS_LEFT | WS_VISIBLE, IdTitle, true);
    FBody = child(L"STATIC", "", SS_LEFT | WS_VISIBLE, IdBody);
    FText =
        child(L"EDIT", "", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP, IdText);
    ::SetWindowSubclass(FText, textFieldProc, 1, reinterpret_cast<DWORD_PTR>(&FPopupCaption));
    FAccept = child(L"BUTTON", FTexts.AcceptLicense, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, IdAccept);
    FDecline = child(L"BUTTON", FTexts.NotAcceptLicense, BS_AUTORADIOBUTTON, IdDecline);
    FFileLabel = child(L"STATIC", FTexts.CurrentProgress, SS_LEFT, IdFileLabel);
    FFileBar = child(PROGRESS_CLASSW, "", 0, IdFileBar);
    FAllLabel = child(L"STATIC", FTexts.TotalProgress, SS_LEFT, IdAllLabel);
    FAllBar = child(PROGRESS_CLASSW, "", 0, IdAllBar);
    FRestart = child(L"BUTTON", FTexts.RestartButton, BS_PUSHBUTTON | WS_TABSTOP, IdRestart);
    FNext = child(L"BUTTON", FTexts.NextButton, BS_DEFPUSHBUTTON | WS_TABSTOP, IdNext);
    FExit = child(L"BUTTON", FTexts.ExitButton, BS_PUSHBUTTON | WS_TABSTOP, IdExit);
    FCancel = child(L"BUTTON", FTexts.CancelButton, BS_PUSHBUTTON | WS_TABSTOP, IdCancel);
    show(TWizardPage::Welcome);

    // Modal: the owner takes no input while the wizard is open.
    if (owner)
        ::EnableWindow(owner, FALSE);
    ::ShowWindow(FHwnd, SW_SHOWNORMAL);
    ::SetFocus(FNext);
    MSG msg;
    while (!FDone && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (::IsDialogMessageW(FHwnd, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (owner)
        ::EnableWindow(owner, TRUE);
    ::RemoveWindowSubclass(FText, textFieldProc, 1);
    ::DestroyWindow(FHwnd);
    if (owner)
        ::SetForegroundWindow(owner);
    ::DeleteObject(FFont);
    ::DeleteObject(FTitleFont);
    return FRestartRequested;
}

void TWizard::layout() {
    RECT r{};
    ::GetClientRect(FHwnd, &r);
    const UINT dpi = DpiOf(FHwnd);
    const int m = Scaled(16, dpi), bw = Scaled(96, dpi), bh = Scaled(26, dpi), lh = Scaled(20, dpi);
    const int width = r.right - 2 * m;
    ::MoveWindow(FTitle, m, m, width, Scaled(24, dpi), TRUE);
    ::MoveWindow(FBody, m, m + Scaled(30, dpi), width, Scaled(64, dpi), TRUE);
    const int textTop = m + Scaled(98, dpi), textBottom = r.bottom - m - bh - Scaled(64, dpi);
    ::MoveWindow(FText, m, textTop, width, textBottom - textTop, TRUE);
    ::MoveWindow(FAccept, m, textBottom + Scaled(6, dpi), width, lh, TRUE);
    ::MoveWindow(FDecline, m, textBottom + Scaled(30, dpi), width, lh, TRUE);
    const int barTop = m + Scaled(40, dpi);
    ::MoveWindow(FFileLabel, m, barTop, width, lh, TRUE);
    ::MoveWindow(FFileBar, m, barTop + lh, width, lh, TRUE);
    ::MoveWindow(FAllLabel, m, barTop + 3 * lh, width, lh, TRUE);
    ::MoveWindow(FAllBar, m, barTop + 4 * lh, width, lh, TRUE);
    // The shown buttons side by side from the right.
    int x = r.right - m - bw;
    const int y = r.bottom - m - bh;
    for (HWND b : {FCancel, FExit, FNext, FRestart}) {
        if (!(::GetWindowLongW(b, GWL_STYLE) & WS_VISIBLE))
            continue;
        ::MoveWindow(b, x, y, bw, bh, TRUE);
        x -= bw + Scaled(8, dpi);
    }
}

void TWizard::show(TWizardPage page) {
    FPage = page;
    auto vis = [](HWND h, bool on) { ::ShowWindow(h, on ? SW_SHOW : SW_HIDE); };
    auto set = [](HWND h, const std::wstring& t) { ::SetWindowTextW(h, t.c_str()); };
    const bool last = page == TWizardPage::Result || page == TWizardPage::Done;
    std::wstring title, body, text;
    switch (page) {
    case TWizardPage::Welcome: body = Tx(FTexts.Welcome); break;
    case TWizardPage::Result: body = Tx(WizardResultText(FTexts, WizardResult(FCheck, FDownload))); break;
    case TWizardPage::NewVersion:
        title = Tx(FTexts.NewVersionFound);
        body = Tx(FTexts.NewVersionAvail) + L"\r\n" + Tx(FTexts.CurrentVersion) + L": " + Wide(FUpdate.CurrentVersion) +
               L"\r\n" + Tx(FTexts.NewVersion) + L": " + Wide(FUpdate.Offer().Version) + L"\r\n\r\n" +
               Tx(FTexts.WhatsNew);
        text = Wide(FUpdate.Offer().WhatsNew);
        FPopupCaption = Tx(FTexts.WhatsNewPopup);
        break;
    case TWizardPage::License:
        title = Tx(FTexts.License);
        text = Wide(FUpdate.Offer().License);
        FPopupCaption = Tx(FTexts.LicensePopup);
        ::SendMessageW(FAccept, BM_SETCHECK, BST_UNCHECKED, 0);
        ::SendMessageW(FDecline, BM_SETCHECK, BST_CHECKED, 0);
        break;
    case TWizardPage::Components:
        title = Tx(FTexts.ComponentsAvail);
        FPopupCaption.clear();
        // The update is one piece: every file comes, or the old version stays.
        for (const TUpdateFileEntry& f : FUpdate.Offer().Files) {
            wchar_t size[64] = {};
            ::StrFormatByteSizeW(f.Size, size, 64);
            text += L"\u2611 " + Wide(f.Name) + L"  (" + size + L")\r\n";
        }
        break;
    case TWizardPage::Download:
        title = Tx(FTexts.DownloadingFiles);
        ::SendMessageW(FFileBar, PBM_SETPOS, 0, 0);
        ::SendMessageW(FAllBar, PBM_SETPOS, 0, 0);
        break;
    case TWizardPage::Done: body = Tx(FTexts.UpdateComplete) + L"\r\n\r\n" + Tx(FTexts.RestartInfo); break;
    }
    // The control file's lines end in '\n'; the edit wants "\r\n".
    std::wstring shown;
    for (const wchar_t c : text) {
        if (c == L'\n' && (shown.empty() || shown.back() != L'\r'))
            shown += L'\r';
        shown += c;
    }
    set(FTitle, title);
    set(FBody, body);
    set(FText, shown);
    const bool withText =
        page == TWizardPage::NewVersion || page == TWizardPage::License || page == TWizardPage::Components;
    vis(FText, withText);
    vis(FAccept, page == TWizardPage::License);
    vis(FDecline, page == TWizardPage::License);
    for (HWND h : {FFileLabel, FFileBar, FAllLabel, FAllBar})
        vis(h, page == TWizardPage::Download);
    set(FNext, Tx(page == TWizardPage::Welcome      ? FTexts.StartButton
                  : page == TWizardPage::Components ? FTexts.GetUpdateButton
                                                    : FTexts.NextButton));
    vis(FNext, !last);
    ::EnableWindow(FNext, page != TWizardPage::License && page != TWizardPage::Download);
    vis(FExit, last);
    vis(FRestart, page == TWizardPage::Done);
    vis(FCancel, !last);
    layout();
    ::SetFocus(last ? (page == TWizardPage::Done ? FRestart : FExit) : FNext);
    if (page == TWizardPage::Download)
        ::PostMessageW(FHwnd, WM_START_DOWNLOAD, 0, 0);
}

void TWizard::next() {
    switch (FPage) {
    case TWizardPage::Welcome: {
        HCURSOR before = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        FCheck = FUpdate.Check();
        ::SetCursor(before);
        show(WizardPageAfterCheck(FCheck));
        break;
    }
    case TWizardPage::NewVersion: show(WizardPageAfterNewVersion(!FUpdate.Offer().License.empty())); break;
    case TWizardPage::License:
        if (::SendMessageW(FAccept, BM_GETCHECK, 0, 0) == BST_CHECKED)
            show(TWizardPage::Components);
        break;
    case TWizardPage::Components: show(TWizardPage::Download); break;
    default: break;
    }
}

void TWizard::download() {
    if (FDownloading || FPage != TWizardPage::Download)
        return;
    FDownloading = true;
    const auto& files = FUpdate.Offer().Files;
    const TDownloadResult r =
        FUpdate.DownloadAndInstall([&](std::size_t i, std::uint64_t file, std::uint64_t all, std::uint64_t total) {
            const std::uint64_t size = i < files.size() ? std::uint64_t(files[i].Size) : 0;
            ::SendMessageW(FFileBar, PBM_SETPOS, size ? WPARAM(file * 100 / size) : 100, 0);
            ::SendMessageW(FAllBar, PBM_SETPOS, total ? WPARAM(all * 100 / total) : 100, 0);
            // "Abbruch" stays usable while files arrive.
            MSG msg;
            while (!FCancelled && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    ::PostQuitMessage(static_cast<int>(msg.wParam));
                    FCancelled = true;
                    break;
                }
                if (!::IsDialogMessageW(FHwnd, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            return !FCancelled;
        });
    FDownloading = false;
    if (r == TDownloadResult::Cancelled) {
        close();
        return;
    }
    FDownload = r;
    show(WizardPageAfterDownload(r));
}

LRESULT CALLBACK TWizard::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        static_cast<TWizard*>(cs->lpCreateParams)->FHwnd = hwnd;
    }
    auto* self = reinterpret_cast<TWizard*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handle(msg, wp, lp) : ::DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT TWizard::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IdNext: next(); return 0;
        case IdAccept:
        case IdDecline: ::EnableWindow(FNext, ::SendMessageW(FAccept, BM_GETCHECK, 0, 0) == BST_CHECKED); return 0;
        case IdRestart:
            FRestartRequested = true;
            close();
            return 0;
        case IdExit: close(); return 0;
        case IDCANCEL:
        case IdCancel:
            if (FDownloading)
                FCancelled = true;
            else
                close();
            return 0;
        default: break;
        }
        break;
    case WM_START_DOWNLOAD: download(); return 0;
    case WM_CLOSE:
        if (FDownloading)
            FCancelled = true;
        else
            close();
        return 0;
    default: break;
    }
    return ::DefWindowProcW(FHwnd, msg, wp, lp);
}

} // namespace

bool RunUpdateWizard(HWND owner, TWinUpdate& update) {
    TWizard wizard(update);
    return wizard.Run(owner);
}

} // namespace orv::win
