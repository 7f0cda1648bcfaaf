/*
 * Names, writes and checks the files saved from a cache, and builds the CSV and JSON text that
 * goes with them. Random names rely on the create failing when a name is taken; entry names follow
 * from the record and hash, and TEntryPrefixes keeps those of different caches apart. The Append
 * functions add to the caller's string, so a long report can grow in one buffer.
 */
#include "OutputStack.h"

#include "SystemErrorText.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"
#include "VLThumbsDB.h"

#include <cstring>
#include <string_view>
#include <system_error>

namespace orv::out {

namespace {

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Writes under names from RandomName until one is free; a taken name is drawn again.
template <class Write>
std::string writeUnderRandomName(std::span<const std::uint8_t> data, const Write& write) {
    // Only file_exists leads to another draw; any other error, a full disk for instance, goes
    // straight to the caller. After 101 taken names that error is passed on too, so the loop ends.
    for (int attempt = 0;; ++attempt) {
        std::string name = RandomName(data);
        try {
            write(name);
            return name;
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::file_exists || attempt >= 100)
                throw;
        }
    }
}

} // namespace

std::string RandomName(std::span<const std::uint8_t> data) {
    // The name is plain ASCII: appending it as such spares a text conversion per image.
    std::string name;
    name.reserve(16);
    for (const char16_t ch : RandomAlphaNumString(12))
        name += static_cast<char>(ch);
    for (const char16_t* ext = ThumbKindExtension(ThumbKindOf(data)); *ext; ++ext)
        name += static_cast<char>(*ext);
    return name;
}

// Record 3 with hash 0xab and kind "jpg" from thumbcache_256.db becomes
// thumbcache_256_3_00000000000000ab.jpg.
std::string EntryName(const std::filesystem::path& cacheFile, std::uint64_t record, std::uint64_t hash,
                      const std::string& kind) {
    std::string stem;
    // Goes by UTF-16 units: a character outside the basic plane, such as an emoji, is two units
    // and becomes two underscores.
    for (const char16_t ch : cacheFile.stem().u16string()) {
        const bool safe = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                          ch == u'-' || ch == u'_' || ch == u'.';
        stem += safe ? static_cast<char>(ch) : '_';
    }
    if (stem.empty())
        stem = "_";
    return stem + '_' + std::to_string(record) + '_' + Hex64(hash) + '.' + (kind.empty() ? std::string("bin") : kind);
}

// Record, hash and kind are constant in the key, so only the cleaned stem counts: "a b.db" and
// "A_b.db" both give a_b_0_0000000000000000.bin and need different prefixes.
std::string TEntryPrefixes::Take(const std::filesystem::path& cacheFile, std::size_t position) {
    // The stem as it appears in the saved names, without case.
    const std::string stem = lowerAscii(EntryName(cacheFile, 0, 0, ""));
    const std::string pos = std::to_string(position);
    for (int n = 1;; ++n) {
        // For position 2 the tries are no prefix, "2-", "2-2-", "2-3-". The set holds prefix and
        // stem as one string, so a cache that is itself called 2-x also blocks the prefix "2-" for
        // a cache called x.
        std::string prefix = n == 1 ? "" : n == 2 ? pos + "-" : pos + "-" + std::to_string(n - 1) + "-";
        if (FTaken.insert(prefix + stem).second)
            return prefix;
    }
}

// Needs the very prefix Take() returned, because the key is built again from it.
void TEntryPrefixes::Release(const std::filesystem::path& cacheFile, const std::string& prefix) {
    FTaken.erase(lowerAscii(prefix + EntryName(cacheFile, 0, 0, "")));
}

std::string TOutputFolder::WriteRandom(std::span<const std::uint8_t> data) const {
    return writeUnderRandomName(data, [&](const std::string& name) { Write(name, data); });
}

void TOutputFolder::Write(const std::string& name, std::span<const std::uint8_t> data) const {
    FFolder.WriteNew(name, data.data(), data.size());
}

std::optional<std::string> TOutputFolder::Check(const std::string& name, std::span<const std::uint8_t> written,
                                                std::vector<std::uint8_t>& buf) const {
    // Equal bytes have the hash of the bytes meant to be written, and comparing costs a
    // fraction of hashing them again. One byte more than expected tells a longer file
    // without asking for its size.
    const std::size_t size = written.size();
    // Grows but does not shrink here, so a run of checks settles on one buffer. Bytes past got may
    // be left over from an earlier file.
    if (buf.size() < size + 1)
        buf.resize(size + 1);
    std::error_code ec;
    const std::int64_t got = FFolder.ReadBack(name, buf.data(), size + 1, ec);
    if (got < 0)
        return "kann nicht zurückgelesen werden: " + Utf16ToUtf8(GermanErrorReason(ec));
    // For 100 expected bytes 101 are asked for: getting 101 means the file is longer, getting 60
    // that it ends early.
    if (got != static_cast<std::int64_t>(size))
        return got > static_cast<std::int64_t>(size)
                   ? "zurückgelesen: mehr als " + std::to_string(size) + " Bytes"
                   : "zurückgelesen: " + std::to_string(got) + " statt " + std::to_string(size) + " Bytes";
    // An empty span may hold a null pointer, which memcmp must not be given even for length 0.
    if (size != 0 && std::memcmp(buf.data(), written.data(), size) != 0)
        return "zurückgelesen mit anderem SHA-256";
    return std::nullopt;
}

std::filesystem::path WriteRandom(const std::filesystem::path& folder, std::span<const std::uint8_t> data) {
    return folder / writeUnderRandomName(
                        data, [&](const std::string& name) { WriteNewFile(folder / name, data.data(), data.size()); });
}

// The fields follow kManifestColumns in order, so a new column has to be added in both places. A
// missing optional value leaves its field empty but keeps the comma, or the later columns would
// shift. sha256 is appended without escaping and must therefore hold no comma, quote or line
// break.
void AppendManifestRow(std::string& m, const TManifestRow& r, bool safe) {
    AppendCsvField(m, r.savedName, safe);
    m += ',';
    AppendCsvField(m, r.file, safe);
    m += ',' + std::to_string(r.record) + ',' + (r.entry ? std::to_string(*r.entry) : std::string()) + ',' +
         std::to_string(r.offset) + ',' + std::to_string(r.dataOffset) + ',';
    AppendHex64(m, r.hash);
    m += ',';
    AppendCsvField(m, r.identifier, safe);
    m += ',' + std::to_string(r.dataSize) + ',' + r.sha256 + ',' + (r.verified ? "true" : "false") + ',';
    AppendCsvField(m, r.path, safe);
    for (const auto& t : {r.pathModified, r.pathCreated, r.pathAccessed}) {
        m += ',';
        if (t)
            m += FiletimeIsoUtc(*t);
    }
    m += ',';
    if (r.pathSize)
        m += std::to_string(*r.pathSize);
    m += ',';
    if (r.pathIndexed)
        m += FiletimeIsoUtc(*r.pathIndexed);
    m += "\r\n";
}

std::string Hex64(std::uint64_t v) {
    std::string s;
    AppendHex64(s, v);
    return s;
}

// Fills from the right, one digit for each 4 bits: 0xAB puts 'b' in buf[15], 'a' in buf[14] and
// '0' in the rest. buf has no terminator, hence the append with a length.
void AppendHex64(std::string& o, std::uint64_t v) {
    static const char* digits = "0123456789abcdef";
    char buf[16];
    for (int i = 15; i >= 0; --i, v >>= 4)
        buf[i] = digits[v & 0xF];
    o.append(buf, sizeof buf);
}

std::string CsvField(const std::string& value, bool safeForSpreadsheet) {
    std::string s;
    AppendCsvField(s, value, safeForSpreadsheet);
    return s;
}

void AppendCsvField(std::string& o, const std::string& value, bool safeForSpreadsheet) {
    // Judged by the first character of the raw value, before any quoting. In a quoted field the
    // apostrophe goes inside the quotes, so that it is part of the value: =1,2 becomes "'=1,2".
    const bool formula =
        safeForSpreadsheet && !value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos;
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        if (formula)
            o += '\'';
        o += value;
        return;
    }
    o += '"';
    if (formula)
        o += '\'';
    for (const char c : value) {
        if (c == '"')
            o += '"';
        o += c;
    }
    o += '"';
}

void AppendJsonString(std::string& o, const std::string& s, bool inScript) {
    static const char* digits = "0123456789abcdef";
    const auto escape = [&](char32_t code, int width) {
        o += "\\u";
        for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
            o += digits[(code >> shift) & 0xF];
    };
    // Gives 0 past the end, so a sequence cut off at the end of s fails the tests below and its
    // bytes are copied as they stand.
    const auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    o += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || (inScript && (c == '<' || c == '>' || c == '&'))) {
                escape(c, 4);
            } else if (inScript && c == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) {
                // After the lead byte C2 the second byte equals the code itself: C2 85 is U+0085.
                escape(at(i + 1), 4); // C1
                i += 1;
            } else if (inScript && c == 0xE2 &&
                       ((at(i + 1) == 0x80 &&
                         (at(i + 2) == 0xA8 || at(i + 2) == 0xA9 || (at(i + 2) >= 0xAA && at(i + 2) <= 0xAE))) ||
                        (at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9))) {
                // Line and paragraph separators, direction characters.
                escape(0x2000 + ((at(i + 1) & 0x3Fu) << 6) + (at(i + 2) & 0x3Fu), 4);
                // Skips the two trailing bytes; the loop's own step passes E2. Each of them gave
                // six bits to the code above: E2 80 A8 is 0x2000 + 0 + 0x28 = U+2028, and E2 81 A6
                // is 0x2000 + 0x40 + 0x26 = U+2066.
                i += 2;
            } else {
                o += static_cast<char>(c);
            }
        }
    }
    o += '"';
}

} // namespace orv::out
