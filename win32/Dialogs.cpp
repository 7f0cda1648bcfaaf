/*
 * Shows modal boxes and pickers and hands the answer back as a plain value: a bool for messages,
 * an optional for paths and case details that is empty when the user cancels. Messages try the
 * task dialog first and fall back to MessageBoxW. Both pickers take the same path: create the COM
 * dialog, add options to its defaults, set the start folder, show it, then read the path through
 * resultOf. AskCaseDetails builds its own window and pumps messages until caseDialogProc marks the
 * TCaseDialog they share as done.
 */
#include "Dialogs.h"

#include "Text.h"

#include "WindowTexts.h"

#include <commctrl.h>
#include <shobjidl.h>

namespace orv::win {

bool ShowUiMessage(HWND owner, const TUiMessage& message) {
    // The task dialog of common controls 6, so the buttons carry the window's German
    // captions whatever the system's language; a plain message box where it is missing.
    using TTaskDialogIndirect = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    // Looked up once, on the first call. GetModuleHandleW loads nothing, so the library must
    // already be in the process by then; a null result sends later calls to the message box too.
    static const auto taskDialog = reinterpret_cast<TTaskDialogIndirect>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
    const std::wstring text = Wide(message.Text);
    const std::wstring caption = Wide(message.Caption);
    const bool yesNo = message.Buttons == TMessageButtons::YesNo;
    if (taskDialog) {
        // The button arrays and the config hold bare pointers into these strings, so they have to
        // live until the task dialog returns.
        const std::wstring yes = Tx(texts::Yes), no = Tx(texts::No), ok = Tx(texts::Ok);
        const TASKDIALOG_BUTTON yesNoButtons[] = {{IDYES, yes.c_str()}, {IDNO, no.c_str()}};
        const TASKDIALOG_BUTTON okButton[] = {{IDOK, ok.c_str()}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.hwndParent = owner;
        // A Yes/No box cannot be closed without an answer. The OK box can be left with Esc or the
        // close button, which reports IDCANCEL and so returns false.
        config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | (yesNo ? 0 : TDF_ALLOW_DIALOG_CANCELLATION);
        config.pszWindowTitle = caption.c_str();
        config.pszContent = text.c_str();
        switch (message.Icon) {
        case TMessageIcon::Information: config.pszMainIcon = TD_INFORMATION_ICON; break;
        case TMessageIcon::Warning: config.pszMainIcon = TD_WARNING_ICON; break;
        case TMessageIcon::Critical: config.pszMainIcon = TD_ERROR_ICON; break;
        case TMessageIcon::Question: break; // the system question mark, below
        case TMessageIcon::None: break;
        }
        // The task dialog has no stock question icon of its own, so an icon handle is given
        // instead. hMainIcon shares its storage with pszMainIcon, and the flag tells which of the
        // two is meant. The icon is a shared system one and is not destroyed.
        if (message.Icon == TMessageIcon::Question) {
            config.hMainIcon = ::LoadIconW(nullptr, IDI_QUESTION);
            config.dwFlags |= TDF_USE_HICON_MAIN;
        }
        config.pButtons = yesNo ? yesNoButtons : okButton;
        config.cButtons = yesNo ? 2 : 1;
        config.nDefaultButton = yesNo ? (message.DefaultYes ? IDYES : IDNO) : IDOK;
        int pressed = 0;
        // A failed call has shown no box, so control falls through to MessageBoxW and the user
        // still gets the message.
        if (SUCCEEDED(taskDialog(&config, &pressed, nullptr, nullptr)))
            return pressed == IDOK || pressed == IDYES;
    }
    UINT flags = MB_TOPMOST;
    switch (message.Icon) {
    case TMessageIcon::Information: flags |= MB_ICONINFORMATION; break;
    case TMessageIcon::Warning: flags |= MB_ICONWARNING; break;
    case TMessageIcon::Critical: flags |= MB_ICONERROR; break;
    case TMessageIcon::Question: flags |= MB_ICONQUESTION; break;
    case TMessageIcon::None: break;
    }
    if (yesNo)
        flags |= MB_YESNO | (message.DefaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
    else
        flags |= MB_OK;
    const int answer = ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
    // MessageBoxW returns 0 when it fails, which counts as No here.
    return answer == IDOK || answer == IDYES;
}

void ShowError(HWND owner, const std::wstring& text) {
    ::MessageBoxW(owner, text.c_str(), L"Orvanta", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void ShowException(HWND owner, const std::exception& e) { ShowError(owner, Wide(std::string_view(e.what()))); }

namespace {

// Holds one COM reference and gives it back on every way out of a scope. The address of p serves
// as the out pointer of the creating call; after a failed call p is still null and nothing is
// released.
template <class T>
struct TRelease {
    T* p = nullptr;
    ~TRelease() {
        if (p)
            p->Release();
    }
};

// A start folder is only a wish: when it is empty or no longer exists, the dialog opens where it
// would have anyway. SetFolder, unlike SetDefaultFolder, also wins over the folder the user
// visited last.
void setStartFolder(IFileDialog* dialog, const std::wstring& folder) {
    if (folder.empty())
        return;
    TRelease<IShellItem> item;
    if (SUCCEEDED(
            ::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item.p))))
        dialog->SetFolder(item.p);
}

// Valid only after Show has succeeded. An item without a file system path gives none.
std::optional<std::wstring> resultOf(IFileDialog* dialog) {
    TRelease<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.p)))
        return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return std::nullopt;
    // The shell allocated the path, so it is copied before CoTaskMemFree takes it back.
    std::wstring out(path);
    ::CoTaskMemFree(path);
    return out;
}

} // namespace

// Splits at each bar and pairs the parts in order: "A|*.a|B|*.b" gives four parts and two pairs. A
// last part without a partner is dropped, so "A|*.a|B" gives one pair, and an empty string gives
// none. vclFilter must not be null, because string_view measures its length.
std::vector<std::pair<std::wstring, std::wstring>> FiltersOf(const char* vclFilter) {
    std::vector<std::wstring> parts;
    std::wstring all = Wide(std::string_view(vclFilter));
    std::size_t from = 0;
    for (std::size_t bar = all.find(L'|');; bar = all.find(L'|', from)) {
        parts.push_back(all.substr(from, bar == std::wstring::npos ? std::wstring::npos : bar - from));
        // The text after the last bar has been stored by now; leaving here is the loop's only end.
        if (bar == std::wstring::npos)
            break;
        from = bar + 1;
    }
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        filters.emplace_back(parts[i], parts[i + 1]);
    return filters;
}

// COM must be initialised on the calling thread; otherwise creating the dialog fails, and the
// caller sees the same empty result as for a cancel.
std::optional<std::wstring> PickFolder(HWND owner, const std::wstring& title, const std::wstring& startFolder) {
    TRelease<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&dialog.p))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    // Added to the options read above, so the dialog keeps its defaults. FOS_FORCEFILESYSTEM
    // limits the choice to items with a real path, which resultOf asks for.
    dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog.p->SetTitle(title.c_str());
    setStartFolder(dialog.p, startFolder);
    // A cancel arrives as a failing HRESULT too, so it needs no case of its own.
    if (FAILED(dialog.p->Show(owner)))
        return std::nullopt;
    auto folder = resultOf(dialog.p);
    if (folder)
        *folder = WithTrailingDelimiter(*folder);
    return folder;
}

std::optional<std::wstring> PickFile(HWND owner, const std::vector<std::pair<std::wstring, std::wstring>>& filters,
                                     const std::wstring& startFolder, const std::wstring& defaultExt,
                                     const std::wstring& title) {
    TRelease<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&dialog.p))))
        return std::nullopt;
    std::vector<COMDLG_FILTERSPEC> specs;
    // Bound by reference on purpose: the specs keep pointers into the caller's strings, and a copy
    // would be gone after each turn of the loop.
    for (const auto& [name, pattern] : filters)
        specs.push_back({name.c_str(), pattern.c_str()});
    if (!specs.empty())
        dialog.p->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    dialog.p->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
    if (!defaultExt.empty())
        dialog.p->SetDefaultExtension(defaultExt.c_str());
    if (!title.empty())
        dialog.p->SetTitle(title.c_str());
    setStartFolder(dialog.p, startFolder);
    if (FAILED(dialog.p->Show(owner)))
        return std::nullopt;
    return resultOf(dialog.p);
}

} // namespace orv::win

#include "Colors.h"
#include "Controls.h"

#include <shellapi.h>

namespace orv::win {

namespace {

// Lives on the stack of AskCaseDetails, while the window keeps a pointer to it in its user data;
// the window must therefore be destroyed before that function returns. Done ends the loop,
// Accepted tells OK from the other ways out.
struct TCaseDialog {
    HWND Hwnd = nullptr;
    TEditCtrl CaseText;
    TEditCtrl Examiner;
    bool Done = false;
    bool Accepted = false;
};

LRESULT CALLBACK caseDialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = reinterpret_cast<TCaseDialog*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    // Stores the pointer passed to CreateWindowExW. It goes on to DefWindowProcW because creation
    // stops unless this message returns TRUE. Messages before this one find d null.
    case WM_NCCREATE:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
        break;
    case WM_COMMAND:
        // Reached by the two buttons and also by Enter and Esc, which IsDialogMessageW turns into
        // the same identifiers.
        if (d && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
            d->Accepted = LOWORD(wp) == IDOK;
            d->Done = true;
            return 0;
        }
        break;
    // Kept from DefWindowProcW, which would destroy the window and its edits at once. Accepted
    // stays false, so closing counts as a cancel.
    case WM_CLOSE:
        if (d)
            d->Done = true;
        return 0;
    // The control paints its background with the returned brush, while SetBkColor fills behind the
    // letters; the two have to match or the text stands in boxes.
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        ::SetTextColor(dc, SkinColors().WindowText);
        ::SetBkColor(dc, SkinColors().Window);
        return reinterpret_cast<LRESULT>(WindowBrush());
    }
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wp);
        ::SetTextColor(dc, SkinColors().Text);
        ::SetBkColor(dc, SkinColors().Base);
        return reinterpret_cast<LRESULT>(BaseBrush());
    }
    default: break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

std::optional<TCaseDetails> AskCaseDetails(HWND owner, const TCaseDetails& start) {
    // The static runs the registration on the first call only, since a class name can be
    // registered just once per module.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = caseDialogProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = WindowBrush();
        wc.lpszClassName = L"OrvantaCaseDetails";
        return ::RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    const UINT dpi = DpiOf(owner);
    auto s = [dpi](int px) { return Scaled(px, dpi); };
    TCaseDialog d;
    RECT o{};
    ::GetWindowRect(owner, &o);
    const int w = s(440);
    const int h = s(150);
    // Centred over the owner: with the owner from 100 to 1100 and w = 440, left is (1200 - 440) /
    // 2 = 380, and the middle is 600 for both. The address of d travels to WM_NCCREATE.
    d.Hwnd = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, L"OrvantaCaseDetails",
                               Tx(texts::SaveReportTitle).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                               (o.left + o.right - w) / 2, (o.top + o.bottom - h) / 2, w, h, owner, nullptr,
                               ::GetModuleHandleW(nullptr), &d);
    TLabelCtrl caseLabel;
    caseLabel.Create(d.Hwnd, 10, Tx(texts::CaseLabel));
    caseLabel.Move(s(10), s(14), s(80), s(18));
    d.CaseText.Create(d.Hwnd, 11, L"");
    d.CaseText.Move(s(95), s(10), s(320), s(22));
    d.CaseText.SetText(start.CaseText);
    TLabelCtrl examinerLabel;
    examinerLabel.Create(d.Hwnd, 12, Tx(texts::ExaminerLabel));
    examinerLabel.Move(s(10), s(44), s(80), s(18));
    d.Examiner.Create(d.Hwnd, 13, L"");
    d.Examiner.Move(s(95), s(40), s(320), s(22));
    d.Examiner.SetText(start.Examiner);
    // The identifiers IDOK and IDCANCEL are what caseDialogProc listens for. BS_OWNERDRAW is taken
    // off both buttons because that procedure does not handle WM_DRAWITEM, so the system has to
    // draw them.
    TButtonCtrl ok;
    ok.Create(d.Hwnd, IDOK, L"OK");
    ::SetWindowLongW(ok.Hwnd, GWL_STYLE, (::GetWindowLongW(ok.Hwnd, GWL_STYLE) & ~BS_OWNERDRAW) | BS_DEFPUSHBUTTON);
    ok.Move(s(250), s(78), s(80), s(26));
    TButtonCtrl cancel;
    cancel.Create(d.Hwnd, IDCANCEL, Tx(texts::Abort));
    ::SetWindowLongW(cancel.Hwnd, GWL_STYLE, ::GetWindowLongW(cancel.Hwnd, GWL_STYLE) & ~BS_OWNERDRAW);
    cancel.Move(s(335), s(78), s(80), s(26));
    ::EnableWindow(owner, FALSE);
    ::ShowWindow(d.Hwnd, SW_SHOW);
    ::SetFocus(d.CaseText.Hwnd);
    MSG msg;
    // The disabled owner makes the dialog modal, yet its messages are still dispatched here, so it
    // keeps painting. IsDialogMessageW comes first to provide Tab, Enter and Esc.
    while (!d.Done && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (::IsDialogMessageW(d.Hwnd, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // The texts are read while the edits still exist. The owner is enabled before the dialog goes,
    // as Windows would otherwise activate some other window.
    std::optional<TCaseDetails> out;
    if (d.Accepted)
        out = TCaseDetails{d.CaseText.Text(), d.Examiner.Text()};
    ::EnableWindow(owner, TRUE);
    ::DestroyWindow(d.Hwnd);
    ::SetActiveWindow(owner);
    return out;
}

// SEE_MASK_NOASYNC finishes the launch before the call returns, so the caller's thread may end
// right after. Nothing is returned; the shell reports failures itself in a box over owner.
void OpenLocalFile(HWND owner, const std::wstring& file) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC;
    info.hwnd = owner;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    ::ShellExecuteExW(&info);
}

} // namespace orv::win
