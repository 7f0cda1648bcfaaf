#include "Dialogs.h"

#include "Text.h"

#include <shobjidl.h>

namespace orv::win {

bool ShowUiMessage(HWND owner, const TUiMessage& message) {
    UINT flags = MB_TOPMOST;
    switch (message.Icon) {
    case TMessageIcon::Information: flags |= MB_ICONINFORMATION; break;
    case TMessageIcon::Warning: flags |= MB_ICONWARNING; break;
    case TMessageIcon::Critical: flags |= MB_ICONERROR; break;
    case TMessageIcon::Question: flags |= MB_ICONQUESTION; break;
    case TMessageIcon::None: break;
    }
    if (message.Buttons == TMessageButtons::YesNo)
        flags |= MB_YESNO | (message.DefaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
    else
        flags |= MB_OK;
    const int answer = ::MessageBoxW(owner, Wide(message.Text).c_str(), Wide(message.Caption).c_str(), flags);
    return answer == IDOK || answer == IDYES;
}

void ShowError(HWND owner, const std::wstring& text) {
    ::MessageBoxW(owner, text.c_str(), L"Orvanta", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void ShowException(HWND owner, const std::exception& e) { ShowError(owner, Wide(std::string_view(e.what()))); }

namespace {

template <class T>
struct TRelease {
    T* p = nullptr;
    ~TRelease() {
        if (p)
            p->Release();
    }
};

void setStartFolder(IFileDialog* dialog, const std::wstring& folder) {
    if (folder.empty())
        return;
    TRelease<IShellItem> item;
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&item.p))))
        dialog->SetFolder(item.p);
}

std::optional<std::wstring> resultOf(IFileDialog* dialog) {
    TRelease<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.p)))
        return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return std::nullopt;
    std::wstring out(path);
    ::CoTaskMemFree(path);
    return out;
}

} // namespace

std::optional<std::wstring> PickFolder(HWND owner, const std::wstring& title, const std::wstring& startFolder) {
    TRelease<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&dialog.p))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog.p->SetTitle(title.c_str());
    setStartFolder(dialog.p, startFolder);
    if (FAILED(dialog.p->Show(owner)))
        return std::nullopt;
    auto folder = resultOf(dialog.p);
    if (folder)
        *folder = WithTrailingDelimiter(*folder);
    return folder;
}

std::optional<std::wstring> PickFile(HWND owner, const std::vector<std::pair<std::wstring, std::wstring>>& filters,
                                     const std::wstring& startFolder, const std::wstring& defaultExt) {
    TRelease<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&dialog.p))))
        return std::nullopt;
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& [name, pattern] : filters)
        specs.push_back({name.c_str(), pattern.c_str()});
    if (!specs.empty())
        dialog.p->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    dialog.p->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
    if (!defaultExt.empty())
        dialog.p->SetDefaultExtension(defaultExt.c_str());
    setStartFolder(dialog.p, startFolder);
    if (FAILED(dialog.p->Show(owner)))
        return std::nullopt;
    return resultOf(dialog.p);
}

} // namespace orv::win
