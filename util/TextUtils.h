// UTF-16 <-> UTF-8 for the core's texts (names in the cache are UTF-16).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// Well-formed input converts losslessly; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);

// A UTF-8 text made harmless for a terminal: control characters (below 0x20, 0x7F and
// the C1 range U+0080..U+009F) show as \xNN, so names from evidence cannot move the
// cursor, send escape sequences or break a line; the bidirectional embeddings, overrides
// and isolates (U+202A..U+202E, U+2066..U+2069) show as \u202e, so they cannot reorder
// what is shown; a backslash shows as \\, so every \x and \u in the result stands for a
// character that was replaced. Invalid UTF-8 shows as U+FFFD; the rest stays as it is.
std::string TerminalText(std::string_view text);

// What a terminal is shown of whole CSV or JSON output. Value: a lone value, as
// TerminalText. Csv: the row ends, separators and quotes stay; each value shows as
// TerminalText shows it (a line break inside a quoted value too). Json: line feeds stay;
// the other characters above as \u escapes, so the text stays JSON with the same values.
enum class TTerminalLayout { Value, Csv, Json };

// The escaping of TerminalText over output that comes in pieces.
class TTerminalFilter {
public:
    explicit TTerminalFilter(TTerminalLayout layout) : FLayout(layout) {}
    // The shown form of the next piece; a character cut at its end waits for the next one.
    std::string Feed(std::string_view piece);
    // What still waits (a cut character shows as U+FFFD).
    std::string Finish();

private:
    void shown(std::string_view utf8, std::string& out);
    TTerminalLayout FLayout;
    bool FQuoted = false; // inside a quoted CSV value
    std::string FHeld;
};

// A FILETIME (100 ns since 1601-01-01 UTC) as UTC ISO 8601 with all seven fraction digits,
// 2021-03-04T05:06:07.1234567Z; empty past 9999-12-31.
std::string FiletimeIsoUtc(std::uint64_t filetime);
// A count as German text shows it, thousands grouped by dots: "1.905".
std::string GermanCount(std::int64_t n);

} // namespace orv
