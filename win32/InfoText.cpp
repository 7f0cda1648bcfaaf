/*
 * Draws a short tagged text word by word with GDI. DrawInfoText walks the characters once, gathers
 * them into a word and passes each word or single blank to drawWord, which measures it in the
 * current style's font, wraps if needed and moves x on. Tags change the style bits or start a
 * line. fontFor keeps its fonts in statics between calls, without a lock, so calls belong on one
 * thread.
 */
#include "InfoText.h"

#include <array>
#include <string>

namespace orv::win {

namespace {

// The bits add up to the index into fontFor's array: bold italic is 1 + 4 = 5.
enum : unsigned { Bold = 1, Underline = 2, Italic = 4 };

// The window's Tahoma 8 pt in each of the eight combinations, made once per DPI.
HFONT fontFor(unsigned style, UINT dpi) {
    static UINT madeFor = 0;
    static std::array<HFONT, 8> fonts{};
    // A new DPI deletes all the fonts, so a handle must not be kept across calls.
    if (madeFor != dpi) {
        for (HFONT& f : fonts)
            if (f)
                ::DeleteObject(f), f = nullptr;
        madeFor = dpi;
    }
    HFONT& f = fonts[style & 7];
    // At 96 DPI the height is MulDiv(8, 96, 72) = 11 pixels.
    if (!f)
        f = ::CreateFontW(-MulDiv(8, static_cast<int>(dpi), 72), 0, 0, 0, (style & Bold) ? FW_BOLD : FW_NORMAL,
                          (style & Italic) ? TRUE : FALSE, (style & Underline) ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                          L"Tahoma");
    return f;
}

} // namespace

void DrawInfoText(HDC dc, const RECT& into, std::wstring_view html, UINT dpi) {
    unsigned style = 0;
    int x = into.left;
    int y = into.top;
    TEXTMETRICW tm{};
    const HGDIOBJ old = ::SelectObject(dc, fontFor(0, dpi));
    ::GetTextMetricsW(dc, &tm);
    const int lineHeight = static_cast<int>(tm.tmHeight);
    auto newLine = [&] {
        x = into.left;
        y += lineHeight;
    };
    auto drawWord = [&](const std::wstring& word) {
        ::SelectObject(dc, fontFor(style, dpi));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, word.c_str(), static_cast<int>(word.size()), &size);
        const bool space = word == L" ";
        // A word too wide for the rectangle is still drawn when it starts the line; wrapping it
        // again would gain no room.
        if (x + size.cx > into.right && x > into.left) {
            newLine();
            if (space)
                return; // no blank at a line's start
        }
        if (space && x == into.left)
            return;
        ::TextOutW(dc, x, y, word.c_str(), static_cast<int>(word.size()));
        x += size.cx;
    };
    std::wstring word;
    auto flush = [&] {
        if (!word.empty())
            drawWord(word);
        word.clear();
    };
    for (std::size_t i = 0; i < html.size(); ++i) {
        const wchar_t c = html[i];
        if (c == L'<') {
            const std::size_t end = html.find(L'>', i);
            // An unclosed tag ends the text here; the word gathered before it is still drawn
            // below.
            if (end == std::wstring_view::npos)
                break;
            // Draws the pending word before the tag can change its style.
            flush();
            std::wstring tag(html.substr(i + 1, end - i - 1));
            for (wchar_t& t : tag)
                t = static_cast<wchar_t>(::towupper(t));
            i = end;
            if (tag == L"B")
                style |= Bold;
            else if (tag == L"/B")
                style &= ~static_cast<unsigned>(Bold);
            else if (tag == L"U")
                style |= Underline;
            else if (tag == L"/U")
                style &= ~static_cast<unsigned>(Underline);
            else if (tag == L"I")
                style |= Italic;
            else if (tag == L"/I")
                style &= ~static_cast<unsigned>(Italic);
            else if (tag == L"BR")
                newLine();
            else if (tag == L"P" && x != into.left)
                newLine();
            continue;
        }
        if (c == L' ') {
            flush();
            drawWord(L" ");
            continue;
        }
        word += c;
    }
    flush();
    ::SelectObject(dc, old);
}

} // namespace orv::win
