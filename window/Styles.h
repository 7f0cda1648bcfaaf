// The window's visual styles apart from any toolkit: the built-in "Windows10 Dark", the
// style files ("*.vsf", docs/styles.md) found at start, which of them counts, and the
// style the shared settings name. A skin turns a style's colours into its own palette.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

inline constexpr std::int64_t MaxStyleFileSize = 256 * 1024; // style files are a few hundred bytes

using TRgba = std::uint32_t; // 0xAARRGGBB

struct TStyleRole {
    const char* Name;
    bool Required;
};
// The palette roles a style file may give, in the file's order.
inline constexpr std::array<TStyleRole, 17> StyleRoles{{
    {"Window", true},
    {"WindowText", true},
    {"Base", true},
    {"AlternateBase", false},
    {"Text", true},
    {"Button", true},
    {"ButtonText", true},
    {"Highlight", true},
    {"HighlightedText", true},
    {"ToolTipBase", false},
    {"ToolTipText", false},
    {"PlaceholderText", false},
    {"Link", false},
    {"BrightText", false},
    {"Light", false},
    {"Mid", false},
    {"Dark", false},
}};
// The named colours every style gives: the browser's navigator and its background gradient.
inline constexpr std::array<const char*, 3> StyleNamedColors{"scButtonNormal", "scToolBarGradientBase",
                                                             "scToolBarGradientEnd"};

struct TStyleSheet {
    std::string Name;
    bool Dark = false;
    std::vector<std::pair<std::string, TRgba>> Roles;       // the roles given, each once
    std::vector<std::pair<std::string, TRgba>> NamedColors; // all of StyleNamedColors
    std::filesystem::path SourceFile;                       // empty for the built-in style

    // Names compare without regard to case.
    std::optional<TRgba> Role(std::string_view name) const;
    std::optional<TRgba> Color(std::string_view name) const;
};

// "#RRGGBB" or "#AARRGGBB" only.
std::optional<TRgba> ParseStyleColor(std::string_view text);
// None when the file is not a valid style file (too large, no format 1, no name, a
// required colour missing, any colour unreadable).
std::optional<TStyleSheet> ParseStyleFile(const std::filesystem::path& file);
const TStyleSheet& BuiltInStyleSheet();

// The styles known, the built-in one first. A name registers once (without regard to
// case): the first style of a name stays.
class TStyleRegistry {
public:
    TStyleRegistry();
    bool Register(TStyleSheet sheet);
    const TStyleSheet* Find(std::string_view name) const;
    const std::vector<TStyleSheet>& Styles() const { return FStyles; }
    // Registers every valid style file of the theme folders; the portable folder wins.
    void LoadThemes(const std::filesystem::path& exeFolder);

private:
    std::vector<TStyleSheet> FStyles;
};

namespace styles {

inline constexpr const char* BuiltInName = "Windows10 Dark";

// The style folders in the order they are read: "Themes" beside the executable (the
// portable layout), then "<exe folder>/../share/orvanta/Themes" (an installed program).
std::vector<std::filesystem::path> ThemeFolders(const std::filesystem::path& exeFolder);
// The "*.vsf" files directly in a folder, hidden ones included, in name order without
// regard to case.
std::vector<std::filesystem::path> ThemeFiles(const std::filesystem::path& folder);
// The shared style settings file below the roaming application-data folder.
std::filesystem::path IniFilePath(const std::filesystem::path& roamingAppDataDir);
// The style name the shared settings name (section "Settings", key "Style"), or the
// built-in style's name when the file or the value is missing.
std::string ReadName(const std::filesystem::path& styleIniFile);

} // namespace styles

} // namespace orv
