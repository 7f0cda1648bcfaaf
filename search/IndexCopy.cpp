/*
 * Makes a private copy of an index file, removes it again, and bounds the texts read from it. Make
 * copies the file and its companions under one random prefix and notes each copy in FMade; the
 * destructor wipes those first, then whatever else in the folder bears the prefix. KeepUtf16Le
 * turns raw units into UTF-8 and hands them to KeepText, which applies the length bound. ReadHead
 * reads the source directly.
 */
#include "IndexCopy.h"

#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <algorithm>

namespace orv::search::detail {

namespace fs = std::filesystem;

bool TIndexCopy::Make(const fs::path& source, const std::vector<std::string>& companions, const std::string& copyName,
                      std::string& why) {
    if (!FileExists(source)) {
        why = "Datei nicht gefunden";
        return false;
    }
    FDir = PrivateTempDir();
    if (FDir.empty()) {
        why = "Es kann kein privater temporärer Ordner angelegt werden";
        return false;
    }
    FPrefix = "orvanta-" + RandomHexTag(16) + "-";
    FMain = FDir / (FPrefix + copyName);
    TFileId id;
    if (!CopyFileNoReplace(source, FMain, &id)) {
        why = "Die Datei kann nicht kopiert werden";
        return false;
    }
    // Noted right after each copy, so that when a later companion fails the destructor still knows
    // what was made before it.
    FMade.emplace_back(FMain, id);
    for (const std::string& suffix : companions) {
        fs::path from = source;
        from += suffix;
        if (!FileExists(from))
            continue;
        // The suffix goes straight onto the file name, where SQLite looks for a WAL: "Windows.db"
        // becomes "Windows.db-wal".
        fs::path to = FMain;
        to += suffix;
        if (!CopyFileNoReplace(from, to, &id)) {
            why = "Die Datei " + Utf16ToUtf8(from.filename().u16string()) + " kann nicht kopiert werden";
            return false;
        }
        FMade.emplace_back(to, id);
    }
    return true;
}

TIndexCopy::~TIndexCopy() {
    for (const auto& [path, id] : FMade)
        if (FileExists(path))
            (void)WipeAndDeleteFile(path, id);
    // Every name begins with an empty string, so without this test an unset prefix would match
    // each plain file in the folder.
    if (!FPrefix.empty()) {
        // What the library made beside our copies (a -shm it recreated, a journal).
        std::error_code ec;
        for (fs::directory_iterator it(FDir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(FPrefix, 0) == 0 && IsPlainFile(it->path()))
                (void)WipeAndDeleteFile(it->path());
        }
    }
    if (!FDir.empty())
        ReleasePrivateTempDir();
}

std::string KeepText(std::string_view utf8, TReadStats& stats) {
    // Never more than the bound is copied: a long value is cut before anything is made of
    // it, so no string keeps the allocation of a longer one.
    bool cut = false;
    if (utf8.size() > kMaxTextBytes) {
        std::size_t end = kMaxTextBytes;
        // utf8[end] is the first byte dropped. If it continues a character, end moves back to the
        // lead byte: a three-byte character starting at 98300 is dropped whole, and 98300 bytes
        // stay instead of 98301.
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        utf8 = utf8.substr(0, end);
        cut = true;
    }
    // Most paths are ASCII: those need no round trip through UTF-16.
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
    std::string s = ascii ? std::string(utf8) : Utf16ToUtf8(Utf8ToUtf16(utf8));
    if (!ascii && s != utf8)
        ++stats.fixedTexts;
    if (s.size() > kMaxTextBytes) {
        // Replacement characters made it longer.
        std::size_t end = kMaxTextBytes;
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        s = s.substr(0, end);
        cut = true;
    }
    if (cut)
        ++stats.cutTexts;
    return s;
}

std::string KeepUtf16Le(const unsigned char* data, std::size_t len, TReadStats& stats) {
    std::u16string units;
    // A unit yields at least one UTF-8 byte on average, so units past this bound could not be kept
    // anyway. An odd last byte is ignored.
    const std::size_t n = std::min(len / 2, kMaxTextBytes);
    units.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (u == 0)
            break;
        units.push_back(u);
    }
    const std::string s = Utf16ToUtf8(units);
    if (Utf8ToUtf16(s) != units)
        ++stats.fixedTexts;
    const std::uint64_t cutBefore = stats.cutTexts;
    std::string kept = KeepText(s, stats);
    // KeepText cannot see one case: 98301 ASCII units fill the bound exactly, so it cuts nothing
    // although more units followed. Comparing with cutBefore keeps a text from being counted
    // twice.
    if (stats.cutTexts == cutBefore && len / 2 > kMaxTextBytes && units.size() == kMaxTextBytes)
        ++stats.cutTexts; // longer than any path, and no NUL within the bound
    return kept;
}

std::int64_t ReadHead(const fs::path& file, unsigned char* buf, std::size_t len, std::string& why) {
    TReadOnlyFile f;
    std::error_code ec;
    if (!f.Open(file, ec)) {
        why = FileExists(file) ? "Die Datei kann nicht gelesen werden" : "Datei nicht gefunden";
        return -1;
    }
    return std::max<std::int64_t>(f.ReadAt(0, buf, len), 0); // a read error reads nothing
}

} // namespace orv::search::detail
