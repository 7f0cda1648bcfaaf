#include "Settings.h"

#include "VLBaseUtils.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace orv {

std::optional<int> IniInteger(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    // std::from_chars accepts a minus sign but no plus, so a plus is skipped first.
    if (b < e && text[b] == '+')
        ++b;
    int v = 0;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    const auto [end, ec] = std::from_chars(first, last, v, 10);
    // The whole text must be used up: "5x" stops early and gives none, as do empty text and a
    // number beyond int.
    if (first == last || ec != std::errc() || end != last)
        return std::nullopt;
    return v;
}

TWindowSettings ApplySettings(TWindowSettings current, const TIniLookup& read) {
    if (const auto path = read("Standardpath"))
        current.StandardPath = *path;
    if (const auto autoload = read("NoAutoload"))
        current.NoAutoload = IniInteger(*autoload).value_or(0) != 0;
    if (const auto columns = read("Columns"))
        current.Columns = std::clamp(IniInteger(*columns).value_or(DefaultColumns), MinColumns, MaxColumns);
    if (const auto details = read("Details")) {
        current.Details = IniInteger(*details).value_or(0) != 0;
        current.DetailsInFile = true;
    }
    return current;
}

std::vector<std::pair<std::string, std::string>> SettingsToWrite(const TWindowSettings& settings) {
    std::vector<std::pair<std::string, std::string>> keys{{"Standardpath", settings.StandardPath},
                                                          {"NoAutoload", settings.NoAutoload ? "1" : "0"},
                                                          {"Columns", std::to_string(settings.Columns)}};
    if (settings.DetailsInFile || settings.Details)
        keys.emplace_back("Details", settings.Details ? "1" : "0");
    return keys;
}

std::string SettingsWriteError(const std::string& file, bool pathHadLineBreak) {
    std::string text = "Die Einstellungen konnten nicht gespeichert werden: " + file;
    if (pathHadLineBreak)
        text += " (der Speicherpfad enthält einen Zeilenumbruch)";
    return text;
}

TSettingsPlace SettingsPlace(const std::filesystem::path& exeFolder,
                             const std::function<std::filesystem::path()>& userDataFolder) {
    // With the error code, a failed file test does not throw but counts as not portable.
    std::error_code ec;
    if (!exeFolder.empty() && std::filesystem::is_regular_file(exeFolder / SettingsFileName, ec))
        return {true, exeFolder};
    return {false, userDataFolder()};
}

std::filesystem::path StartCacheFolder(const std::filesystem::path& localAppData,
                                       const std::filesystem::path& cacheDirArg,
                                       const std::filesystem::path& namedFile) {
    std::error_code ec;
    auto absolute = [&](const std::filesystem::path& p) {
        std::filesystem::path a = std::filesystem::absolute(p, ec).lexically_normal();
        return a.has_filename() || !a.has_relative_path() ? a : a.parent_path(); // "x/" is x
    };
    if (!cacheDirArg.empty())
        return absolute(cacheDirArg);
    // Without a local application-data folder the path would be relative to the working
    // folder; none is known then.
    const std::filesystem::path explorer =
        localAppData.empty() ? std::filesystem::path() : localAppData / "Microsoft" / "Windows" / "Explorer";
    if (!explorer.empty() && std::filesystem::is_directory(explorer, ec))
        return explorer;
    if (!namedFile.empty()) {
        const std::filesystem::path folder = absolute(namedFile).parent_path();
        if (std::filesystem::is_directory(folder, ec))
            return folder;
    }
    return explorer;
}

std::filesystem::path StartCacheFolderOfThisProcess() {
    std::u16string cacheDir;
    std::u16string namedFile;
    if (!GetCmdLineValue(cacheDir, u"cachedir", true))
        cacheDir.clear();
    if (!GetCmdLineFileArg(namedFile))
        namedFile.clear();
    return StartCacheFolder(GetLocalAppDataDir(), cacheDir, namedFile);
}

} // namespace orv
