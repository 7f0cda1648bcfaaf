// The single-instance mutex: held by the first running instance of the program, tested
// by every later one. Windows: a named mutex. POSIX: an exclusive flock on a lock file in
// $XDG_RUNTIME_DIR when it is the user's own and nobody else may write to it, else in a
// 0700 folder of the user's own under the temporary folder
// ("orvanta-<uid>", or a fresh one when that name is taken by someone else), released
// when the holder ends or closes.
#pragma once

#include <QString>

namespace orv {

class TInstanceMutex {
public:
    TInstanceMutex() = default;
    ~TInstanceMutex() { Close(); }
    TInstanceMutex(const TInstanceMutex&) = delete;
    TInstanceMutex& operator=(const TInstanceMutex&) = delete;

    // True when another process (or another holder in this one) holds the name.
    static bool IsHeldElsewhere(const QString& name);
    // Creates and holds the mutex; false when it is held elsewhere or cannot be made.
    bool Create(const QString& name);
    bool IsHeld() const;
    void Close();

    // Folder of lock files and of the instance channel (POSIX); empty on Windows.
    static QString RuntimeFolder();

private:
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFd = -1;
#endif
};

} // namespace orv
