/*
 * Turns a CSIDL into a folder path by way of the shell's item-id list, which is handed to
 * FreeIDList before the path is returned.
 */
#include "UDirectories.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

namespace orv {

// A list that names no file system folder, such as a virtual one, also gives an empty path.
Path PathFromIDList(const _ITEMIDLIST* PIDL) {
    wchar_t buf[MAX_PATH] = {};
    if (!PIDL || !::SHGetPathFromIDListW(PIDL, buf))
        return {};
    buf[MAX_PATH - 1] = L'\0';
    return Path(std::wstring(buf, std::wcslen(buf)));
}

bool FreeIDList(_ITEMIDLIST*& PIDL) {
    if (!PIDL)
        return true;
    IMalloc* malloc = nullptr;
    if (FAILED(::SHGetMalloc(&malloc)) || !malloc)
        return false;
    // Only a list the shell's allocator owns may go back to it.
    const bool owned = malloc->DidAlloc(PIDL) > 0;
    // DidAlloc gives -1 when it cannot tell; that counts as not owned.
    if (owned) {
        malloc->Free(PIDL);
        PIDL = nullptr;
    }
    malloc->Release();
    return owned;
}

Path GetSpecialFolderPath(std::int32_t CSIDL) {
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL, &pidl)) || !pidl)
        return {};
    Path p = PathFromIDList(pidl);
    _ITEMIDLIST* list = pidl;
    FreeIDList(list);
    return p;
}

} // namespace orv
