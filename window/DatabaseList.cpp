#include "DatabaseList.h"

#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <system_error>

namespace orv {

const char* const ThumbDBFileNames[ThumbDBCount] = {
    "thumbcache_16.db",  "thumbcache_32.db",   "thumbcache_48.db",   "thumbcache_96.db",   "thumbcache_256.db",
    "thumbcache_768.db", "thumbcache_1024.db", "thumbcache_1280.db", "thumbcache_1920.db", "thumbcache_2560.db",
};

const char* const ThumbDBDescriptions[ThumbDBCount] = {
    "Bildgröße 16 Pixel ",   "Bildgröße 32 Pixel ",   "Bildgröße 48 Pixel ",   "Bildgröße 96 Pixel ",
    "Bildgröße 256 Pixel ",  "Bildgröße 768 Pixel ",  "Bildgröße 1024 Pixel ", "Bildgröße 1280 Pixel ",
    "Bildgröße 1920 Pixel ", "Bildgröße 2560 Pixel ",
};

const char* const ExtraThumbDBFileNames[ExtraThumbDBCount] = {
    "thumbcache_sr.db",
    "thumbcache_wide.db",
    "thumbcache_exif.db",
    "thumbcache_wide_alternate.db",
    "thumbcache_custom_stream.db",
};

const char* const ExtraThumbDBDescriptions[ExtraThumbDBCount] = {
    "Bilder für hohe Auflösung",           "Bilder im Breitformat",         "Vorschaubilder aus EXIF-Daten",
    "Bilder im Breitformat (zweite Form)", "Bilder aus eigenem Datenstrom",
};

bool NeedsCacheFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // With the error code, a folder that cannot be queried counts as missing instead of throwing.
    return folder.empty() || !std::filesystem::is_directory(folder, ec);
}

std::vector<TThumbDBRow> ThumbDBRows(const std::filesystem::path& folder) {
    std::vector<TThumbDBRow> rows;
    if (NeedsCacheFolder(folder))
        return rows;
    for (int i = 0; i < ThumbDBCount + ExtraThumbDBCount; ++i) {
        const bool extra = i >= ThumbDBCount;
        const char* const name = extra ? ExtraThumbDBFileNames[i - ThumbDBCount] : ThumbDBFileNames[i];
        const char* const description = extra ? ExtraThumbDBDescriptions[i - ThumbDBCount] : ThumbDBDescriptions[i];
        const std::filesystem::path p = folder / std::filesystem::path(Utf8ToUtf16(name));
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec))
            continue;
        const std::int64_t size = FileSizeOf(p, false);
        if (size <= 0)
            continue;
        rows.push_back({i, std::to_string(i), name, description, Utf16ToUtf8(FormatByteSize(size, true))});
    }
    return rows;
}

} // namespace orv
