// General utility routines shared by the whole program.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileIO.h"

namespace orv {

using Path = std::filesystem::path;

// ---- random names -----------------------------------------------------------------

// Len letters and digits (A-Z, a-z, 0-9), each equally likely at every position.
// For Len <= 0 the result is empty or one character.
std::u16string RandomAlphaNumString(std::int32_t Len);

// digits lowercase hex digits from the system's random source: a tag that keeps our
// temporary names apart from anyone else's.
std::string RandomHexTag(int digits);

// ---- size texts -----------------------------------------------------------------------

// Unit names of FormatByteSize; each step is a factor of 1024.
inline constexpr std::array<std::u16string_view, 7> SizeUnits{u"B", u"KB", u"MB", u"GB", u"TB", u"PB", u"EB"};

// "x.xx UNIT": two decimals with the user's locale decimal separator, no thousands
// separator. With PreferNextUnit a value that would show four digits before the point
// moves to the next unit (1000 -> "0.98 KB").
std::u16string FormatByteSize(std::int64_t Size, bool PreferNextUnit);

// The decimal separator of the user's locale ("." when it cannot be determined).
std::u16string UserDecimalSeparator();

// ---- command line ---------------------------------------------------------------------

// Splits a raw command line: blanks and control characters separate, a double quote
// opens or closes a quoted stretch (quotes dropped), no escape character. The first
// element is the program's own name.
std::vector<std::u16string> SplitCommandLine(std::u16string_view CmdLine);

// Hands the process's arguments (argv[0] is the program) to GetCmdLineValue on POSIX,
// taken as UTF-8. Without it /proc/self/cmdline is read. On Windows this has no effect:
// the raw wide command line is split instead, since argv there is in the ANSI code page.
void SetCommandLineArgs(int argc, const char* const* argv);

// Test seam: when set, GetCmdLineValue splits this raw command line (first element = the
// program) instead of the process's own, on every platform. nullopt restores the default.
void SetCommandLineForTesting(std::optional<std::u16string> CmdLine);

// Looks up -Name=value or /Name=value among the program's arguments; the first match
// wins and its value is cut to 666 characters. IgnoreCase folds ASCII letters only.
// Value is empty unless found.
bool GetCmdLineValue(std::u16string& Value, std::u16string_view Name, bool IgnoreCase);

// The first argument that is not an option (-anything, or /Name=value with no path
// delimiter in Name): the file the program was asked to open. Value is empty unless found.
bool GetCmdLineFileArg(std::u16string& Value);

// ---- known folders ----------------------------------------------------------------------

// Shell folder identifiers (CSIDL values) the program uses.
inline constexpr std::int32_t CsidlAppData = 26;      // roaming application data
inline constexpr std::int32_t CsidlLocalAppData = 28; // local application data

// The folder's current location with exactly one trailing delimiter, or empty when the
// platform does not report it (or it does not exist). On POSIX 26 is $XDG_CONFIG_HOME
// (~/.config), 28 $XDG_DATA_HOME (~/.local/share); other identifiers give empty.
Path GetShellFolder(std::int32_t CSIDL, void* Owner = nullptr);
Path GetRoamingAppDataDir();
Path GetLocalAppDataDir();

// p with exactly one trailing path delimiter; an empty path stays empty.
Path IncludeTrailingPathDelimiter(const Path& p);

// ---- temporary folder, file sizes, secure removal ----------------------------------

// The user's temporary folder, ending in exactly one path delimiter.
Path GetTempDir();

// Bytes per cluster (allocation block) of the drive / file system holding the path;
// 0 on failure.
std::int32_t GetClusterSize(const Path& PathOnDrive);

// Size of a file in bytes without opening it; 0 if not found. With RoundToClusters
// the size is raised to a whole number of clusters.
std::int64_t FileSizeOf(const Path& FileName, bool RoundToClusters);

// True when the path names an existing file that is not a folder.
bool IsPlainFile(const Path& FileName);

// Overwrites the file once with 0x3E bytes, written through, then deletes it.
// True only when the file was overwritten completely and deleted.
bool WipeAndDeleteFile(const Path& FileName);

// The same for a file we made (identity from CopyFileNoReplace): the file is opened,
// checked through the open handle to be still that file, overwritten through it for the
// size the handle reports, and only then deleted. A file put in its place is neither
// overwritten nor deleted (false).
bool WipeAndDeleteFile(const Path& FileName, const TFileId& Expected);

// Where temporary copies go: a folder of this process's own under GetTempDir(), that
// only this user can enter, with a name nobody can guess. Made on first use and checked
// on every later one (still the folder we made, still closed to others); when it is not,
// a fresh one is made. Empty when none can be made.
Path PrivateTempDir();
// Each PrivateTempDir() that gave a folder is matched by one release. The folder is removed
// once every one has been released and nothing is left in it; the next PrivateTempDir()
// makes a new one.
void ReleasePrivateTempDir();
// What a run that ended without cleaning up (killed, crashed, power lost) left there: every
// private folder under GetTempDir() that no running process holds has each of its files
// wiped and removed, then goes itself. Called at start; the number of files wiped.
std::size_t WipeLeftoverCopies();

// The process-wide 1 MiB pattern block, or nullptr before the first removal needs it.
const std::uint8_t* WipeBuffer();
inline constexpr std::size_t WipeBufferSize = 0x100000;
inline constexpr std::uint8_t WipePattern = 0x3E;

// ---- system beep ----------------------------------------------------------------------

// The core sounds the default system beep through this hook; the window installs one,
// the default does nothing.
using TBeepHook = std::function<void()>;
void SetBeepHook(TBeepHook hook);
void MessageBeepDefault();

} // namespace orv
