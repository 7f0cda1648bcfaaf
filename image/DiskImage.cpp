/*
 * Holds the parts of image handling that need no image library: telling an image by its extension,
 * converting between an address text and a TAddress, and copying a file out of an image.
 * AddressText joins what ParseAddress splits. CopyOut knows its source only as a TReadSource, so
 * it works the same whatever container or file system the bytes come from.
 */
#include "DiskImage.h"

#include "TextUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <vector>

namespace orv::image {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

bool LooksLikeImage(const std::filesystem::path& file) {
    const std::string ext = lower(Utf16ToUtf8(file.extension().u16string()));
    static constexpr std::array<const char*, 8> kinds{".e01", ".001", ".dd", ".raw", ".img", ".vhd", ".vhdx", ".vmdk"};
    return std::find(kinds.begin(), kinds.end(), ext) != kinds.end();
}

std::optional<TAddress> ParseAddress(const std::string& text) {
    // The last "#p<digits>:" names the volume; an image's own name may hold '#'.
    for (std::size_t at = text.rfind("#p"); at != std::string::npos && at > 0;
         at = at == 0 ? std::string::npos : text.rfind("#p", at - 1)) {
        std::size_t i = at + 2;
        unsigned n = 0;
        std::size_t digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4) {
            n = n * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
            ++digits;
        }
        // A slash must follow the colon, so the path is never empty. "a#p1.dd#p2:\x" gives image
        // "a#p1.dd", partition 2 and path "/x". A fifth digit stops the match too, since it stands
        // where ':' is expected.
        if (digits == 0 || i + 1 >= text.size() || text[i] != ':' || (text[i + 1] != '/' && text[i + 1] != '\\'))
            continue;
        TAddress a;
        a.image = std::filesystem::path(Utf8ToUtf16(text.substr(0, at)));
        a.partition = n;
        a.path = text.substr(i + 1);
        std::replace(a.path.begin(), a.path.end(), '\\', '/');
        return a;
    }
    return std::nullopt;
}

std::string AddressText(const std::string& image, unsigned partition, const std::string& path) {
    return image + "#p" + std::to_string(partition) + ":" + path;
}

bool CopyOut(const TReadSource& src, const std::filesystem::path& target, std::string& why) {
    const std::int64_t size = src.Size();
    if (size < 0) {
        why = "Lesefehler im Image";
        return false;
    }
    try {
        TNewFile out(target);
        std::vector<std::uint8_t> buf(1 << 20);
        for (std::uint64_t pos = 0; pos < static_cast<std::uint64_t>(size);) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), static_cast<std::uint64_t>(size) - pos));
            // A short read counts as a failure, because a copy with missing bytes must not pass
            // for the file.
            if (src.ReadAt(pos, buf.data(), want) != static_cast<std::int64_t>(want)) {
                why = "Lesefehler im Image";
                return false; // never committed: the partial copy goes
            }
            out.Write(buf.data(), want);
            pos += want;
        }
        // Reached only once all size bytes are written; an empty source skips the loop and commits
        // an empty file.
        out.Commit();
    } catch (const std::system_error& e) {
        why = "Kopie nicht möglich: " + std::string(e.what());
        return false;
    }
    return true;
}

} // namespace orv::image
