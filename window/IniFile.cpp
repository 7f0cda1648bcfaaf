/*
 * Reads and edits a settings file of [section] and key=value lines, keeping the lines it does not
 * change, comments included. Reload decodes the file to UTF-8 and SetText cuts it into FLines;
 * lookups go through find, which scans those lines afresh. A write changes a copy of the lines,
 * saves the whole file and only then takes the copy over, so a failed save leaves the lines in
 * memory as they were. Changes made to the file elsewhere are seen only after another Reload.
 */
#include "IniFile.h"

#include "FileIO.h"
#include "TextUtils.h"

#include <charconv>
#include <fstream>
#include <system_error>

namespace orv {

namespace {

// Independent of the locale. Bytes above 0x7F never match, so trimming cannot cut into a
// multi-byte UTF-8 character.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool isSectionLine(std::string_view t) { return !t.empty() && t.front() == '['; }

// Expects a trimmed line that starts with '['. Both "[ Main ] rest" and an unclosed "[Main" give
// "Main".
std::string_view sectionName(std::string_view t) {
    const std::size_t close = t.find(']');
    return trimmed(close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1));
}

// Key part of a "key=value" line; none (false) for other lines.
bool keyOf(std::string_view line, std::string_view& key) {
    // The trimmed copy only decides what kind of line this is; the key is cut from the line itself
    // at its first '='. The result is a view into line and lives no longer than that; key stays
    // untouched when false is returned.
    const std::string_view t = trimmed(line);
    if (t.empty() || t.front() == ';' || isSectionLine(t))
        return false;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = trimmed(line.substr(0, eq));
    return true;
}

// Simple case folding for the scripts names are written in: Latin, Greek, Cyrillic.
char32_t folded(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    // In these blocks the small letter lies 32 above the capital, as Ä (0xC4) and ä (0xE4). 0xD7
    // is the multiplication sign and 0x3A2 is unassigned, so both stay as they are.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    // Ё (0x401) becomes ё (0x451), 80 further on.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    // Here capital and small letter are neighbours with the capital on the even number: Ā (0x100)
    // becomes ā (0x101).
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x4BF)) && c % 2 == 0)
        return c + 1;
    // In these two ranges the capital has the odd number instead: Ž (0x17D) becomes ž (0x17E).
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1)
        return c + 1;
    return c;
}

// The folded letters all lie in the basic plane: UTF-16 units fold one by one.
std::u16string foldedName(std::string_view s) {
    std::u16string u = Utf8ToUtf16(s);
    for (char16_t& c : u)
        c = static_cast<char16_t>(folded(c));
    return u;
}

// Well-formed exactly when the conversion changes nothing (it replaces what is not).
bool validUtf8(std::string_view s) { return Utf16ToUtf8(Utf8ToUtf16(s)) == s; }

std::string latin1ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            // Splits the byte into its top two and lower six bits: 0xE4 (ä) becomes 0xC3 0xA4.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string readAll(const std::filesystem::path& file, bool& ok) {
    // Set to true only at the very end, so the caller can tell a failed read from a file that is
    // merely empty; both return an empty string.
    ok = false;
    std::error_code ec;
    TReadOnlyFile f;
    if (file.empty() || !f.Open(file, ec))
        return {};
    const std::int64_t size = f.Size();
    if (size < 0 || size > (std::int64_t(64) << 20)) // a settings file, never a large one
        return {};
    std::string raw(static_cast<std::size_t>(size), '\0');
    if (f.ReadAt(0, raw.data(), raw.size()) != size)
        return {};
    ok = true;
    return raw;
}

} // namespace

bool SameProfileName(std::string_view a, std::string_view b) {
    // A shortcut for plain ASCII names that avoids the conversion to UTF-16. The loop stops at the
    // first difference, and if all bytes up to there were ASCII, that settles the answer.
    // Otherwise the bytes compared are only parts of characters, and foldedName decides.
    if (a.size() == b.size()) {
        bool ascii = true, same = true;
        for (std::size_t i = 0; i < a.size() && same; ++i) {
            const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            ascii = ascii && x < 0x80 && y < 0x80;
            same = folded(x) == folded(y);
        }
        if (ascii)
            return same;
    }
    return foldedName(a) == foldedName(b);
}

TProfileFile::TProfileFile(std::filesystem::path fileName) : FFileName(std::move(fileName)) { Reload(); }

bool TProfileFile::Exists() const {
    std::error_code ec;
    return !FFileName.empty() && std::filesystem::is_regular_file(FFileName, ec);
}

void TProfileFile::Reload() {
    FLines.clear();
    FEncoding = TEncoding::Utf8;
    bool ok = false;
    const std::string raw = readAll(FFileName, ok);
    // An unreadable or missing file leaves no lines, so reads give their defaults.
    if (!ok)
        return;
    std::string text;
    if (raw.size() >= 2 && raw.compare(0, 2, "\xFF\xFE") == 0) {
        FEncoding = TEncoding::Utf16LeBom;
        std::u16string u;
        u.reserve((raw.size() - 2) / 2);
        // Little-endian pairs, low byte first: 0x41 0x00 gives 'A'. An odd last byte is dropped
        // because the loop needs i + 1 inside the file.
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
            u += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                       (static_cast<unsigned char>(raw[i + 1]) << 8));
        text = Utf16ToUtf8(u);
    } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        FEncoding = TEncoding::Utf8Bom;
        // The way through UTF-16 and back replaces ill-formed sequences, so the lines hold valid
        // UTF-8 in this case too.
        text = Utf16ToUtf8(Utf8ToUtf16(std::string_view(raw).substr(3)));
    } else if (validUtf8(raw)) {
        text = raw;
    } else {
        // An old 8-bit file: read it as Latin-1 so no byte is lost; it is saved as UTF-8.
        text = latin1ToUtf8(raw);
    }
    SetText(text);
}

void TProfileFile::SetText(std::string_view text) {
    const bool crlf = text.find("\r\n") != std::string_view::npos;
    // One "\r\n" anywhere makes CRLF the style for the whole file, which a save then applies to
    // every line. Text without any line break gets CRLF as well.
    FEol = crlf || text.find('\n') == std::string_view::npos ? "\r\n" : "\n";
    std::string t;
    t.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the '\r' of a CRLF pair is dropped; a lone one stays in its line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        t += text[i];
    }
    FEndsWithEol = t.empty() || t.back() == '\n';
    FLines.clear();
    std::size_t start = 0;
    while (start <= t.size()) {
        const std::size_t nl = t.find('\n', start);
        if (nl == std::string::npos) {
            // After a final line break nothing is left, and no empty line is added: "a\nb\n" gives
            // two lines, just like "a\nb". FEndsWithEol keeps the difference for Text.
            if (start < t.size())
                FLines.emplace_back(t.substr(start));
            break;
        }
        FLines.emplace_back(t.substr(start, nl - start));
        start = nl + 1;
    }
}

std::string TProfileFile::Text() const {
    std::string out;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (i > 0)
            out += FEol;
        out += FLines[i];
    }
    if (!FLines.empty() && FEndsWithEol)
        out += FEol;
    return out;
}

// Finds the section, the key's first line in it and the place for a new key. insertAt moves behind
// each key line, so a new key goes after the last one and before trailing blanks or comments: with
// "[A]", "x=1", an empty line and "[B]" it is 2. In a section without keys it is the line below
// the header.
TProfileFile::TLocation TProfileFile::find(std::string_view section, std::string_view key) const {
    TLocation loc;
    bool inSection = false;
    for (int i = 0; i < static_cast<int>(FLines.size()); ++i) {
        const std::string_view t = trimmed(FLines[i]);
        if (isSectionLine(t)) {
            if (inSection)
                break; // the first section of that name is the one that counts
            if (SameProfileName(sectionName(t), section)) {
                inSection = true;
                loc.sectionLine = i;
                loc.insertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        std::string_view k;
        if (keyOf(FLines[i], k)) {
            loc.insertAt = i + 1;
            if (loc.keyLine < 0 && SameProfileName(k, key))
                loc.keyLine = i;
        }
    }
    return loc;
}

bool TProfileFile::SectionExists(std::string_view section) const { return find(section, {}).sectionLine >= 0; }

bool TProfileFile::ValueExists(std::string_view section, std::string_view key) const {
    return find(section, key).keyLine >= 0;
}

std::string TProfileFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    std::optional<std::string> v = ReadValue(section, key);
    return v ? std::move(*v) : std::string(def);
}

// An existing key with nothing behind '=' gives an empty string, not nullopt, so callers can tell
// it from a missing key.
std::optional<std::string> TProfileFile::ReadValue(std::string_view section, std::string_view key) const {
    const TLocation loc = find(section, key);
    if (loc.keyLine < 0)
        return std::nullopt;
    const std::string_view line = FLines[loc.keyLine];
    // Cut at the first '=', which find has made sure of, so "k=a=b" reads as "a=b".
    std::string_view value = trimmed(line.substr(line.find('=') + 1));
    // One matching pair of quotes is removed after trimming, which lets a value keep outer blanks.
    // The length check stops a single quote character from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

int TProfileFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    const std::string s = ReadString(section, key, {});
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+')
        return def;
    int v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
    // The number must fill the whole value and fit an int: "12px" and "99999999999" both give def.
    return ec == std::errc() && end == digits.data() + digits.size() ? v : def;
}

bool TProfileFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Any number but 0 is true. A word such as "true" is no number and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TProfileFile::HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool TProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break would split the entry and could form further keys or sections. A missing file
    // is refused too, so a write never goes ahead without an existing file.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || !Exists())
        return false;
    std::vector<std::string> lines = FLines;
    const TLocation loc = find(section, key);
    const std::string keyValue = std::string(key) + '=' + std::string(value);
    if (loc.keyLine >= 0) {
        const std::string& old = lines[loc.keyLine];
        // Keeps the key as the file spells it but drops blanks and quotes: " Key = '1'" set to 2
        // becomes "Key=2". The new text is complete before it replaces the line that old refers
        // to.
        lines[loc.keyLine] =
            std::string(trimmed(std::string_view(old).substr(0, old.find('=')))) + '=' + std::string(value);
    } else if (loc.sectionLine >= 0) {
        // loc was taken from FLines, and its index fits here because the copy has not been changed
        // yet.
        lines.insert(lines.begin() + loc.insertAt, keyValue);
    } else {
        lines.push_back('[' + std::string(section) + ']');
        lines.push_back(keyValue);
    }
    if (!save(lines))
        return false;
    FLines = std::move(lines);
    // save ends each line with FEol, the last one included, so Text has to do the same from now
    // on.
    FEndsWithEol = true;
    return true;
}

bool TProfileFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteInteger(section, key, value ? 1 : 0);
}

bool TProfileFile::save(const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& line : lines)
        text += line + FEol;
    std::string raw;
    switch (FEncoding) {
    case TEncoding::Utf16LeBom: {
        const std::u16string u = Utf8ToUtf16(text);
        raw.reserve(2 + u.size() * 2);
        raw += "\xFF\xFE";
        for (const char16_t c : u) {
            raw += static_cast<char>(c & 0xFF);
            raw += static_cast<char>(c >> 8);
        }
        break;
    }
    case TEncoding::Utf8Bom: raw = "\xEF\xBB\xBF" + text; break;
    case TEncoding::Utf8: raw = text; break;
    }
    // Written beside the file and put in its place whole, so a failed write never leaves a
    // half-written settings file; where no file can be made beside it, write in place.
    bool madeBeside = false;
    // madeBeside tells the two failures apart: if the new file could not be created, the direct
    // write below is tried; if writing or committing it failed, the save ends with false and never
    // truncates the original here.
    try {
        TNewFile f(FFileName, true);
        madeBeside = true;
        f.Write(raw.data(), raw.size());
        f.Commit();
        return true;
    } catch (const std::system_error&) {
        if (madeBeside)
            return false;
    }
    // Binary mode keeps Windows from turning the "\n" of each CRLF into another "\r\n".
    std::ofstream direct(FFileName, std::ios::binary | std::ios::trunc);
    direct.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    // Flushed before the state is read, so that an error in writing out the buffer still shows in
    // good().
    direct.flush();
    return direct.good();
}

} // namespace orv
