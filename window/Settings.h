// The window's settings file "Orvanta.ini" and its rules: where it lives (beside the
// program in portable mode, else in the user-data folder), which keys it holds, how their
// values read, and what a close writes. Reading and writing the file's lines is the
// skin's INI component; what the values mean is decided here.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv {

inline constexpr const char* SettingsFileName = "Orvanta.ini";
inline constexpr const char* SettingsSection = "Orvanta";
inline constexpr const char* UserDataSubFolder = "VLCorvex8";
inline constexpr const char* InstanceMutexName = "Zelqor7001";
inline constexpr const char* MainWindowTitle = "Velmora Orvanta";

inline constexpr int MinColumns = 3;
inline constexpr int MaxColumns = 10;
inline constexpr int DefaultColumns = 5;

struct TWindowSettings {
    std::string StandardPath; // the folder single images are saved into
    bool NoAutoload = false;  // do not fill the image browser when a database opens
    int Columns = DefaultColumns;
    bool Details = false; // the details pane beside the pages of a database
    // The file names the pane's state: then a close writes it whatever it is; else only
    // once it differs from the default, so a file that never changed it stays as it was.
    bool DetailsInFile = false;

    bool operator==(const TWindowSettings&) const = default;
};

// A whole number as the file writes it (blanks around it allowed); none when unreadable.
std::optional<int> IniInteger(const std::string& text);

// The value of a key of the section, or none when the key is absent.
using TIniLookup = std::function<std::optional<std::string>(const std::string& key)>;
// The keys present, applied onto current in the order Standardpath, NoAutoload, Columns,
// Details; an absent key leaves its setting as it was. Columns are clamped to 3..10.
TWindowSettings ApplySettings(TWindowSettings current, const TIniLookup& read);
// What a close writes, key and value, in order.
std::vector<std::pair<std::string, std::string>> SettingsToWrite(const TWindowSettings& settings);
// The error a failed write raises.
std::string SettingsWriteError(const std::string& file, bool pathHadLineBreak);

// Where the settings file lives. Portable: "Orvanta.ini" lies beside the program; then
// that folder, else the user-data folder (asked only then, as it may be created).
struct TSettingsPlace {
    bool Portable = false;
    std::filesystem::path Folder;
};
TSettingsPlace SettingsPlace(const std::filesystem::path& exeFolder,
                             const std::function<std::filesystem::path()>& userDataFolder);

// The folder the database list starts on: the one "-cachedir=" names, else the Explorer
// cache folder below the local application-data folder; where that one does not exist and
// a file was named on the command line (a cache opened from the file manager), that
// file's folder, so no folder question comes before the file opens. Absolute; empty when
// no folder is known (the list then asks for one).
std::filesystem::path StartCacheFolder(const std::filesystem::path& localAppData,
                                       const std::filesystem::path& cacheDirArg,
                                       const std::filesystem::path& namedFile);

// The same for this process: its command line and the user's local application-data folder.
std::filesystem::path StartCacheFolderOfThisProcess();

// The single-instance rule: this process is the first unless the lock could not be
// taken because another process holds it.
inline bool IsFirstInstance(bool lockTaken, bool heldElsewhere) { return lockTaken || !heldElsewhere; }

} // namespace orv
