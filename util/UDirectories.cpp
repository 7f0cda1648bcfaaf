#include "UDirectories.h"

#include "PlatformSystem.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <system_error>

namespace orv {

EDirectoryError::EDirectoryError(std::u16string text) : std::runtime_error(Utf16ToUtf8(text)), FText(std::move(text)) {}

Path GetAppDataFolder() { return GetSpecialFolderPath(CsidlAppData); }

Path GetExeFolder(const Path& FileName) {
    const Path::string_type& s = FileName.native();
    std::size_t cut = Path::string_type::npos;
    for (std::size_t i = s.size(); i-- > 0;) {
        const auto c = s[i];
        // The drive colon counts only on Windows, where it ends a drive prefix.
        if (c == Path::value_type('/') || c == Path::preferred_separator ||
            (Path::preferred_separator != Path::value_type('/') && c == Path::value_type(':'))) {
            cut = i;
            break;
        }
    }
    if (cut == Path::string_type::npos)
        return {};
    // Everything up to and including that delimiter; a bare drive gets one.
    Path::string_type folder = s.substr(0, cut + 1);
    if (folder.back() == Path::value_type(':'))
        return Path(folder + Path::preferred_separator);
    auto isSep = [](Path::value_type c) { return c == Path::value_type('/') || c == Path::preferred_separator; };
    while (folder.size() >= 2 && isSep(folder[folder.size() - 2]))
        folder.erase(folder.size() - 2, 1);
    return Path(std::move(folder));
}

Path GetUserDataFolder(const Path& ExeName, const Path& SubFolder) {
    Path f = GetAppDataFolder();
    std::error_code ec;
    if (f.empty() || !std::filesystem::is_directory(f, ec))
        f = GetExeFolder(ExeName);
    f = IncludeTrailingPathDelimiter(f);
    // Appended as text: operator/ would let an absolute SubFolder replace the folder.
    if (!SubFolder.empty())
        f = IncludeTrailingPathDelimiter(Path(f.native() + SubFolder.native()));
    ec.clear();
    if (std::filesystem::is_directory(f, ec))
        return f;
    ec.clear();
    std::filesystem::create_directories(f, ec);
    if (!ec && std::filesystem::is_directory(f, ec))
        return f;
    throw EDirectoryError(std::u16string(SUserDataFolderNotWritable) + f.u16string());
}

} // namespace orv
