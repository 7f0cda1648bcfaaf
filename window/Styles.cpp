/*
 * Supplies the colour styles of the window: a compiled-in dark style plus those read from ".vsf"
 * files. LoadThemes walks the theme folders, ThemeFiles lists candidates in a fixed order,
 * ParseStyleFile turns one file into a complete sheet or nothing, and Register keeps the first
 * sheet of a name. Reading order therefore decides between styles of equal name. ReadName only
 * yields the wished name; looking it up in the registry is a separate step that can find nothing.
 */
#include "Styles.h"

#include "IniFile.h"
#include "TextUtils.h"

#include <algorithm>
#include <charconv>

namespace orv {

namespace {

constexpr const char* HeaderSection = "Orvanta Style";
constexpr const char* PaletteSection = "Palette";
constexpr const char* ColorsSection = "Colors";

// A linear search that returns the first match; none tells the caller that the style leaves this
// colour open, so a default has to come from there.
std::optional<TRgba> lookup(const std::vector<std::pair<std::string, TRgba>>& list, std::string_view name) {
    for (const auto& [n, c] : list)
        if (SameProfileName(n, name))
            return c;
    return std::nullopt;
}

TStyleSheet makeBuiltIn() {
    TStyleSheet s;
    s.Name = styles::BuiltInName;
    s.Dark = true;
    s.Roles = {{"Window", 0xFF2B2B2B},    {"WindowText", 0xFFF0F0F0},      {"Base", 0xFF1F1F1F},
               {"Text", 0xFFF0F0F0},      {"Button", 0xFF3C3C3C},          {"ButtonText", 0xFFF0F0F0},
               {"Highlight", 0xFF0078D7}, {"HighlightedText", 0xFFFFFFFF}, {"Link", 0xFF4CA6FF}};
    s.NamedColors = {
        {"scButtonNormal", 0xFF3C3C3C}, {"scToolBarGradientBase", 0xFF2B2B2B}, {"scToolBarGradientEnd", 0xFF202020}};
    return s;
}

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters lie outside 'A' to 'Z' and pass
// unchanged, so the text stays valid UTF-8.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

} // namespace

std::optional<TRgba> TStyleSheet::Role(std::string_view name) const { return lookup(Roles, name); }
std::optional<TRgba> TStyleSheet::Color(std::string_view name) const { return lookup(NamedColors, name); }

std::optional<TRgba> ParseStyleColor(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!(text.size() == 7 || text.size() == 9) || text.front() != '#')
        return std::nullopt;
    TRgba v = 0;
    const char* first = text.data() + 1;
    const char* last = text.data() + text.size();
    // from_chars stops quietly at the first character that is no hex digit, so all digits are
    // checked beforehand. At most eight digits get here, which always fit 32 bits.
    if (!std::all_of(first, last,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }))
        return std::nullopt;
    std::from_chars(first, last, v, 16);
    // Six digits carry no alpha and become opaque: "#2B2B2B" gives 0xFF2B2B2B. Eight digits keep
    // their own alpha, so "#80FF0000" stays 0x80FF0000.
    return text.size() == 7 ? (0xFF000000u | v) : v;
}

std::optional<TStyleSheet> ParseStyleFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    const auto size = std::filesystem::file_size(file, ec);
    // ec is tested first because the size means nothing after an error. The limit applies before
    // the profile reader is given the file.
    if (ec || size > static_cast<std::uintmax_t>(MaxStyleFileSize))
        return std::nullopt;
    const TProfileFile ini(file);
    if (ini.ReadString(HeaderSection, "Format", "") != "1")
        return std::nullopt;
    TStyleSheet s;
    s.Name = ini.ReadString(HeaderSection, "Name", "");
    if (s.Name.empty())
        return std::nullopt;
    s.Dark = ini.ReadBool(HeaderSection, "Dark", false);
    s.SourceFile = std::filesystem::absolute(file, ec);
    for (const TStyleRole& r : StyleRoles) {
        const std::optional<std::string> text = ini.ReadValue(PaletteSection, r.Name);
        // An absent optional role is skipped and Role() later returns none for it. A role that is
        // present but unreadable rejects the whole file, even when it is optional.
        if (!text) {
            if (r.Required)
                return std::nullopt;
            continue;
        }
        const std::optional<TRgba> c = ParseStyleColor(*text);
        if (!c)
            return std::nullopt;
        s.Roles.emplace_back(r.Name, *c);
    }
    for (const char* name : StyleNamedColors) {
        const std::optional<TRgba> c = ParseStyleColor(ini.ReadString(ColorsSection, name, ""));
        if (!c)
            return std::nullopt;
        s.NamedColors.emplace_back(name, *c);
    }
    return s;
}

// Built on the first call and kept until the program ends, so the reference stays valid.
const TStyleSheet& BuiltInStyleSheet() {
    static const TStyleSheet s = makeBuiltIn();
    return s;
}

// The built-in sheet goes in first, so the list is never empty and no style file can take over its
// name.
TStyleRegistry::TStyleRegistry() : FStyles{BuiltInStyleSheet()} {}

bool TStyleRegistry::Register(TStyleSheet sheet) {
    if (Find(sheet.Name))
        return false;
    FStyles.push_back(std::move(sheet));
    return true;
}

// The pointer refers into FStyles; a later Register may move the elements and leave it dangling.
const TStyleSheet* TStyleRegistry::Find(std::string_view name) const {
    for (const TStyleSheet& s : FStyles)
        if (SameProfileName(s.Name, name))
            return &s;
    return nullptr;
}

void TStyleRegistry::LoadThemes(const std::filesystem::path& exeFolder) {
    for (const std::filesystem::path& folder : styles::ThemeFolders(exeFolder))
        for (const std::filesystem::path& file : styles::ThemeFiles(folder))
            if (std::optional<TStyleSheet> s = ParseStyleFile(file))
                Register(std::move(*s));
}

namespace styles {

// lexically_normal resolves the ".." in the text alone, without touching the disk: "/opt/orv/bin"
// gives "/opt/orv/share/orvanta/Themes".
std::vector<std::filesystem::path> ThemeFolders(const std::filesystem::path& exeFolder) {
    return {exeFolder / "Themes", (exeFolder / ".." / "share" / "orvanta" / "Themes").lexically_normal()};
}

std::vector<std::filesystem::path> ThemeFiles(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::filesystem::path>> found;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields an empty list instead of an exception.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (lowered(Utf16ToUtf8(p.extension().u16string())) != ".vsf" || !it->is_regular_file(ec))
            continue;
        found.emplace_back(lowered(Utf16ToUtf8(p.filename().u16string())), p);
    }
    // Directory order is unspecified. Sorting by the folded name makes it repeatable which of two
    // files with the same style name registers first.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::filesystem::path> files;
    for (auto& f : found)
        files.push_back(std::move(f.second));
    return files;
}

std::filesystem::path IniFilePath(const std::filesystem::path& roamingAppDataDir) {
    const std::filesystem::path root = roamingAppDataDir.empty() ? std::filesystem::path("/") : roamingAppDataDir;
    return root / "VLCorvex8" / "Corvex.ini";
}

std::string ReadName(const std::filesystem::path& styleIniFile) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(styleIniFile, ec))
        return styles::BuiltInName;
    return TProfileFile(styleIniFile).ReadString("Settings", "Style", BuiltInName);
}

} // namespace styles

} // namespace orv
