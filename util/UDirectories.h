// Finding the folder in which the program keeps its settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#ifdef _WIN32
struct _ITEMIDLIST;
#endif

namespace orv {

using Path = std::filesystem::path;

// Message of GetUserDataFolder's error, followed by the folder path.
inline constexpr std::u16string_view SUserDataFolderNotWritable =
    u"Beenden Sie bitte die Anwendung. Sie benötigen Schreibrechte im Verzeichnis: ";

// Raised by GetUserDataFolder; what() is the UTF-8 form of Text().
class EDirectoryError : public std::runtime_error {
public:
    explicit EDirectoryError(std::u16string text);
    const std::u16string& Text() const noexcept { return FText; }

private:
    std::u16string FText;
};

// The shell folder's path without trailing delimiter, or empty (see GetShellFolder).
Path GetSpecialFolderPath(std::int32_t CSIDL);

#ifdef _WIN32
// Path of a shell item-id list, or empty.
Path PathFromIDList(const _ITEMIDLIST* PIDL);
// Frees a list allocated by the shell's task allocator and clears PIDL; true also for
// nullptr. A list the allocator does not own is left alone (false).
bool FreeIDList(_ITEMIDLIST*& PIDL);
#endif

// Roaming application-data folder, without trailing delimiter.
Path GetAppDataFolder();

// Folder part of the executable's full name with trailing delimiter; empty when the
// name has no folder part.
Path GetExeFolder(const Path& FileName);

// The application-data folder (else the executable's folder) plus SubFolder, created
// if needed, with trailing delimiter. Throws EDirectoryError when it cannot be created.
Path GetUserDataFolder(const Path& ExeName, const Path& SubFolder);

} // namespace orv
