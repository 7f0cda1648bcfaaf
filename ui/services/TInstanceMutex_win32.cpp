/*
 * Takes the existence of a named Windows mutex, not its ownership, as the sign that an instance is
 * running.
 */
#include "TInstanceMutex.h"

#include <windows.h>

namespace orv {

QString TInstanceMutex::RuntimeFolder() { return {}; }

bool TInstanceMutex::IsHeldElsewhere(const QString& name) {
    HANDLE h = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!h)
        return false;
    ::CloseHandle(h);
    return true;
}

bool TInstanceMutex::Create(const QString& name) {
    // The check below would also find a mutex this object still holds, so its own handle is closed
    // first.
    Close();
    if (IsHeldElsewhere(name))
        return false;
    FHandle = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    return FHandle != nullptr;
}

bool TInstanceMutex::IsHeld() const { return FHandle != nullptr; }

void TInstanceMutex::Close() {
    if (FHandle) {
        ::CloseHandle(FHandle);
        FHandle = nullptr;
    }
}

} // namespace orv
