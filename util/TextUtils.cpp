#include "TextUtils.h"

#include <cstdio>

#include <algorithm>

namespace orv {

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra increment skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F
            // for three, 0x07 for four.
            char32_t v = b & (0x3F >> (len - 1));
            bool ok = i + len <= s.size();
            for (std::size_t k = 1; ok && k < len; ++k) {
                const auto cb = static_cast<unsigned char>(s[i + k]);
                ok = (cb & 0xC0) == 0x80;
                v = (v << 6) | (cb & 0x3F);
            }
            // Smallest value allowed for each length, which rejects overlong forms: C0 80 decodes
            // to 0, below 0x80, and becomes U+FFFD.
            static constexpr char32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= minFor[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                c = v;
            } else {
                // Only the lead byte is consumed, so the bytes after it are examined afresh: E2 41
                // gives U+FFFD and then "A", and the valid letter is not swallowed.
                len = 1;
            }
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

namespace {

// U+202A..U+202E and U+2066..U+2069 as UTF-8 (E2 80 AA..AE, E2 81 A6..A9): 0 when the
// three bytes at i are none of them.
char32_t directionControlAt(std::string_view s, std::size_t i) {
    if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xE2)
        return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
    // E2 80 AE gives 0x2000 + (0 << 6) + 0x2E = 0x202E.
    if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9))
        return 0x2000 + ((b1 & 0x3Fu) << 6) + (b2 & 0x3Fu);
    return 0;
}

} // namespace

void TTerminalFilter::shown(std::string_view text, std::string& out) {
    static const char* digits = "0123456789abcdef";
    // Invalid sequences become U+FFFD first: a stray byte 0x9B is a CSI to some terminals.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
    // Declared outside the choice below because utf8 may point into it for the rest of the method.
    // Pure ASCII cannot be malformed and skips the round trip.
    const std::string fixed = ascii ? std::string() : Utf16ToUtf8(Utf8ToUtf16(text));
    const std::string_view utf8 = ascii ? text : std::string_view(fixed);
    const bool json = FLayout == TTerminalLayout::Json;
    auto escape = [&](unsigned v) {
        out += json ? "\\u00" : "\\x";
        out += digits[(v >> 4) & 0xF];
        out += digits[v & 0xF];
    };
    out.reserve(out.size() + utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (FLayout == TTerminalLayout::Csv) {
            if (c == '"') {
                // The state is a member, so a quoted value may span several pieces.
                FQuoted = !FQuoted; // a doubled quote inside a value toggles twice
                out += '"';
                continue;
            }
            // Outside quotes these are the structure of the table; inside quotes they belong to a
            // value, and line breaks there are escaped further down.
            if (!FQuoted && (c == ',' || c == '\r' || c == '\n')) {
                out += static_cast<char>(c);
                continue;
            }
        } else if (json && c == '\n') {
            out += '\n';
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == '\\' && !json) {
            // JSON is left out because a backslash there already starts an escape, and doubling it
            // would change the value.
            out += "\\\\";
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            escape(static_cast<unsigned char>(utf8[++i])); // U+0080..U+009F, encoded as C2 80..C2 9F
        } else if (const char32_t d = directionControlAt(utf8, i)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += digits[(d >> shift) & 0xF];
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string TTerminalFilter::Feed(std::string_view piece) {
    FHeld.append(piece);
    // A lead byte among the last three whose sequence is not complete yet waits.
    std::size_t keep = FHeld.size();
    // Three bytes back are enough, since an incomplete sequence has at most three. For a piece
    // ending in E2 82, 82 is skipped as a continuation byte, then E2 needs 3 bytes but has 2, so
    // both wait.
    for (std::size_t back = 1; back <= 3 && back <= FHeld.size(); ++back) {
        const auto b = static_cast<unsigned char>(FHeld[FHeld.size() - back]);
        if ((b & 0xC0) == 0x80)
            continue;
        const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len > back)
            keep = FHeld.size() - back;
        break;
    }
    std::string out;
    shown(std::string_view(FHeld).substr(0, keep), out);
    FHeld.erase(0, keep);
    return out;
}

std::string TTerminalFilter::Finish() {
    std::string out;
    // Whatever is still held is an incomplete sequence, and shown turns its bytes into U+FFFD.
    shown(FHeld, out);
    FHeld.clear();
    return out;
}

std::string TerminalText(std::string_view text) {
    TTerminalFilter f(TTerminalLayout::Value);
    std::string out = f.Feed(text);
    return out + f.Finish();
}

std::string GermanCount(std::int64_t n) {
    // Built from the unsigned magnitude: -n overflows for the smallest value.
    const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string digits = std::to_string(magnitude);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, '.');
    return n < 0 ? '-' + digits : digits;
}

std::string FiletimeIsoUtc(std::uint64_t filetime) {
    constexpr std::uint64_t kTicksPerDay = 864000000000ull;
    // Beyond this the year would need five digits, which the fixed format does not provide for.
    if (filetime > 2650467743999999999ull) // 9999-12-31T23:59:59.9999999Z
        return {};
    // There are 10,000,000 ticks of 100 ns in a second; the remainder is printed as exactly seven
    // digits.
    const std::uint64_t fraction = filetime % 10000000;
    std::uint64_t rest = filetime / 10000000;
    const int second = static_cast<int>(rest % 60);
    rest /= 60;
    const int minute = static_cast<int>(rest % 60);
    rest /= 60;
    const int hour = static_cast<int>(rest % 24);
    // Days since 1601-01-01 to a civil date (proleptic Gregorian, 400-year eras from 1600-03-01).
    const std::int64_t days = static_cast<std::int64_t>(filetime / kTicksPerDay) + 306; // from 1600-03-01
    const std::int64_t era = days / 146097;
    const std::int64_t doe = days - era * 146097;
    // Takes out the leap days counted so far, so that dividing by 365 gives the year within the
    // era, 0 to 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. For filetime 0, doy is 306, so mp = 1532 / 153 = 10, day = 306
    // - 306 + 1 = 1 and month = 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March year before, hence the added 1: filetime 0 gives
    // 1600 + 1 = 1601.
    const std::int64_t year = 1600 + era * 400 + yoe + (month <= 2 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07uZ", static_cast<int>(year), month, day, hour,
                  minute, second, static_cast<unsigned>(fraction));
    return buf;
}

} // namespace orv
