/*
 * Writes a German HTML report on thumbnail databases and, beside it, a folder with the stored
 * bytes of the records that have them. WriteHtmlReport refuses existing targets, makes the folder,
 * copies and re-hashes the bytes, then lets WriteHtml build the page in memory and writes it last;
 * TUndo removes files and folder on each way out before that. WriteHtml joins the parts from
 * pageStyle, writeHead, writeTable and writeData, and the script in the page builds the visible
 * rows from the JSON that writeData emits. Page and copying share HasStoredBytes and savedName, so
 * counts, links and files agree.
 */
#include "HtmlReport.h"

#include "EvidenceFile.h"
#include "FileIO.h"
#include "Job.h"
#include "OutputStack.h"
#include "ReportColumns.h"
#include "Sha256.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>

namespace orv::report {

namespace fs = std::filesystem;

namespace {

// ---- the page's own style and script (the CSP admits exactly these by their hash) ----

const char* const kStyle = R"CSS(
body{font:13px/1.35 system-ui,"DejaVu Sans",sans-serif;margin:16px;color:#111;background:#fff}
h1{font-size:20px;margin:0 0 10px}
h2{font-size:15px;margin:18px 0 6px}
table{border-collapse:collapse}
.meta th{text-align:left;padding:1px 14px 1px 0;font-weight:600;vertical-align:top}
.meta td{padding:1px 0}
.grid th,.grid td{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}
.grid th{background:#eee}
.num{text-align:right}
.mono{font-family:"DejaVu Sans Mono",monospace}
.problems li{color:#a00}
.controls{position:sticky;top:0;z-index:1;background:#fff;padding:6px 0;margin:0;border:0;display:flex;gap:12px;align-items:center;flex-wrap:wrap}
.controls[hidden]{display:none}
.controls input[type=search]{width:22em}
#records th,#records td{border:1px solid #bbb;padding:2px 4px;vertical-align:top;white-space:nowrap;text-align:left}
#records thead th{background:#eee;position:sticky;top:38px;white-space:normal;overflow-wrap:normal;hyphens:manual;min-width:3em}
#records th[data-col]{cursor:pointer}
#records th[data-col]:focus-visible{outline:2px solid #36c}
#records th[aria-sort=ascending]::after{content:" \25B2"}
#records th[aria-sort=descending]::after{content:" \25BC"}
#records td.long{white-space:normal;overflow-wrap:anywhere;min-width:14em;max-width:28em}
#records td.thumb{width:64px;height:64px;text-align:center}
#records td.thumb img{max-width:64px;max-height:64px;display:block;margin:auto}
#records tbody tr:nth-child(even){background:#f6f6f6}
.none{color:#666;font-style:italic}
.ctl{color:#a00;background:#fee;border:1px solid #e99;border-radius:2px;font:11px "DejaVu Sans Mono",monospace;padding:0 1px}
@media print{
 @page{size:A4;margin:12mm 12mm 15mm}
 body{margin:0;font-size:8pt;line-height:1.25}
 h1{font-size:13pt;margin:0 0 6px}
 h2{font-size:10pt;margin:10px 0 4px;break-after:avoid}
 .controls,noscript{display:none}
 .grid,.meta{break-inside:auto}
 .grid th,.grid td{padding:1px 3px}
 .grid th{overflow-wrap:normal;hyphens:manual}
 .grid td{overflow-wrap:anywhere}
 .grid tr{break-inside:avoid}
 #records,#records tbody,#inputs,#inputs tbody,#search-index,#search-index tbody{display:block}
 #records thead,#inputs thead,#search-index thead{display:none}
 #inputs tr,#search-index tr{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));column-gap:3mm;padding:1.5mm 0 .5mm;border-top:.5pt solid #888;break-inside:avoid}
 #inputs td,#search-index td{display:block;border:0;padding:0 0 1mm}
 #inputs td:empty,#search-index td:empty{display:none}
 #records tr{display:grid;grid-template-columns:26mm repeat(4,minmax(0,1fr));column-gap:3mm;padding:2mm 0 1mm;border-top:.5pt solid #888;break-inside:avoid}
 #records tbody tr:nth-child(even){background:none}
 #records td,#records td.long{display:block;border:0;padding:0 0 1.2mm;min-width:0;max-width:none;white-space:normal;overflow-wrap:normal}
 #records td::before,#inputs td::before,#search-index td::before{display:block;font:6pt/1.2 system-ui,"DejaVu Sans",sans-serif;color:#555}
 #records td:empty{display:none}
 #records td.thumb{grid-column:1;grid-row:1/span 40;width:auto;height:auto;text-align:left}
 #records td.thumb img{width:26mm;height:26mm;max-width:none;max-height:none;object-fit:contain;object-position:left top;margin:0}
 a{color:inherit;text-decoration:none}
}
)CSS";

// How a column's value is laid out in a printed record block.
enum class TPrintRole {
    Short, // one of four fields in a row
    Wide,  // a row of its own; long text may break anywhere
    Hash,  // monospace, never broken
    Sha,   // a row of its own, monospace, smaller, never broken
    Date,  // two of four places in a row, never broken
};

// How one column prints. pageStyle looks the entry up by column name and takes its position in
// kPrintFields as the print order, so moving a line there moves the field on paper but not on
// screen.
struct TPrintField {
    const char* name;
    TPrintRole role;
    bool rowStart; // begins a new row of fields
};

// The printed block's fields in reading order: where the record is, what it holds, its
// checksums, the data's hash, the original file. A column not named here comes last.
constexpr TPrintField kPrintFields[] = {
    {"file", TPrintRole::Wide, true},
    {"image", TPrintRole::Wide, true},
    {"volume", TPrintRole::Short, true},
    {"user", TPrintRole::Short, false},
    {"version", TPrintRole::Short, false},
    {"cache_type", TPrintRole::Short, false},
    {"record", TPrintRole::Short, true},
    {"entry", TPrintRole::Short, false},
    {"offset", TPrintRole::Short, false},
    {"record_size", TPrintRole::Short, false},
    {"hash", TPrintRole::Hash, true},
    {"kind", TPrintRole::Short, false},
    {"width", TPrintRole::Short, false},
    {"height", TPrintRole::Short, false},
    {"data_offset", TPrintRole::Short, true},
    {"data_size", TPrintRole::Short, false},
    {"origin", TPrintRole::Short, false},
    {"state", TPrintRole::Short, false},
    {"extension", TPrintRole::Short, false},
    {"decodes", TPrintRole::Short, false},
    {"header_crc_stored", TPrintRole::Hash, true},
    {"header_crc_computed", TPrintRole::Hash, false},
    {"header_crc_ok", TPrintRole::Short, false},
    {"data_crc_stored", TPrintRole::Hash, true},
    {"data_crc_computed", TPrintRole::Hash, false},
    {"data_crc_ok", TPrintRole::Short, false},
    {"sha256", TPrintRole::Sha, true},
    {"identifier", TPrintRole::Wide, true},
    {"path", TPrintRole::Wide, true},
    {"path_modified", TPrintRole::Date, true},
    {"path_created", TPrintRole::Date, false},
    {"path_accessed", TPrintRole::Date, true},
    {"path_indexed", TPrintRole::Date, false},
    {"path_size", TPrintRole::Short, true},
    {"note", TPrintRole::Wide, true},
};

// Builds the table from the data blocks: a page of rows at a time on screen, every row
// that matches the filter when printed. The first block comes before this script, so the
// first page shows while the browser still reads the rest; sorting and the filter wait
// for all of it. Text goes in as text nodes only.
const char* const kScript = R"JS(
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('orv-data').textContent);
  var cols = data.columns, files = data.files, rows = data.rows, total = data.total, folder = data.folder;
  var FILE = 0, KIND = cols.indexOf('kind'), NAME = cols.length;
  var LONG = {identifier: 1, note: 1, path: 1, file: 1};
  var tbody = document.getElementById('records').tBodies[0];
  var heads = document.querySelectorAll('#records thead th[data-col]');
  var controls = document.getElementById('controls');
  var filterBox = document.getElementById('filter');
  var sizeBox = document.getElementById('pagesize');
  var info = document.getElementById('shown');
  var prev = document.getElementById('prev'), next = document.getElementById('next');
  var ready = false;
  var order = rows.map(function (r, i) { return i; });
  var shown = order, hay = null, page = 0, sortCol = -1, sortDir = 1;

  function value(r, c) { var v = rows[r][c]; return c === FILE ? files[v] : v; }
  function text(r, c) { var v = value(r, c); return v === null ? '' : String(v); }
  // Control and direction characters from the evidence show as marked tokens (\u202E):
  // they neither act nor reorder the text around them.
  var CTL = /([\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069])/;
  var CTLS = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g;
  function token(ch) { return '\\u' + ('000' + ch.charCodeAt(0).toString(16).toUpperCase()).slice(-4); }
  function shownText(s) { return s.replace(CTLS, token); }
  function put(td, s) {
    var parts = s.split(CTL);
    if (parts.length === 1) { td.textContent = s; return; }
    for (var i = 0; i < parts.length; i++) {
      if (i % 2 === 0) {
        if (parts[i]) td.appendChild(document.createTextNode(parts[i]));
        continue;
      }
      var mark = document.createElement('span');
      mark.className = 'ctl';
      mark.textContent = token(parts[i]);
      td.appendChild(mark);
    }
  }

  function thumb(r, eager) {
    var td = document.createElement('td');
    td.className = 'thumb';
    var name = rows[r][NAME];
    if (name === null) {
      var none = document.createElement('span');
      none.className = 'none';
      none.textContent = 'keine Daten';
      td.appendChild(none);
      return td;
    }
    var a = document.createElement('a');
    a.href = encodeURIComponent(folder) + '/' + encodeURIComponent(name);
    if (rows[r][KIND]) {
      var img = document.createElement('img');
      img.setAttribute('loading', eager ? 'eager' : 'lazy');
      img.alt = '';
      img.addEventListener('error', function () {
        var span = document.createElement('span');
        span.className = 'none';
        span.textContent = 'nicht darstellbar';
        a.replaceChildren(span);
      });
      img.src = a.getAttribute('href');
      a.appendChild(img);
    } else {
      a.textContent = 'Datei';
    }
    td.appendChild(a);
    return td;
  }

  function render(list, eager) {
    var frag = document.createDocumentFragment();
    for (var k = 0; k < list.length; k++) {
      var r = list[k], tr = document.createElement('tr');
      tr.appendChild(thumb(r, eager));
      for (var c = 0; c < cols.length; c++) {
        var td = document.createElement('td');
        if (LONG[cols[c]]) td.className = 'long';
        put(td, text(r, c));
        tr.appendChild(td);
      }
      frag.appendChild(tr);
    }
    tbody.replaceChildren(frag);
  }

  function pageSize() { var n = parseInt(sizeBox.value, 10); return n > 0 ? n : shown.length || 1; }

  function showPage() {
    if (!ready) {
      render(order.slice(0, pageSize()), false);
      info.textContent = 'Datensätze werden geladen \u2026 (' + total + ')';
      return;
    }
    var size = pageSize(), pages = Math.max(1, Math.ceil(shown.length / size));
    page = Math.min(page, pages - 1);
    var start = page * size, end = Math.min(start + size, shown.length);
    render(shown.slice(start, end), false);
    info.textContent = (shown.length ? (start + 1) + '\u2013' + end : '0') + ' von ' + shown.length +
      (shown.length !== rows.length ? ' (gefiltert aus ' + rows.length + ')' : '') +
      ' \u00b7 Seite ' + (page + 1) + ' von ' + pages;
    prev.disabled = page === 0;
    next.disabled = page >= pages - 1;
  }

  function applyFilter() {
    var q = filterBox.value.trim().toLowerCase();
    if (!q) {
      shown = order;
    } else {
      if (!hay) {
        hay = rows.map(function (row, r) {
          var parts = [];
          for (var c = 0; c < cols.length; c++) parts.push(shownText(text(r, c)));
          return parts.join('\u0001').toLowerCase();
        });
      }
      shown = order.filter(function (r) { return hay[r].indexOf(q) >= 0; });
    }
    page = 0;
    showPage();
  }

  function compare(a, b) {
    var x = value(a, sortCol), y = value(b, sortCol);
    if (x !== y) {
      if (x === null) return -sortDir;
      if (y === null) return sortDir;
      if (x < y) return -sortDir;
      if (x > y) return sortDir;
    }
    return a - b;
  }

  function sortBy(c) {
    if (!ready) return;
    sortDir = sortCol === c ? -sortDir : 1;
    sortCol = c;
    order = order.slice().sort(compare);
    for (var i = 0; i < heads.length; i++) {
      var th = heads[i];
      if (+th.getAttribute('data-col') === c) th.setAttribute('aria-sort', sortDir > 0 ? 'ascending' : 'descending');
      else th.removeAttribute('aria-sort');
    }
    applyFilter();
  }

  for (var i = 0; i < heads.length; i++) {
    (function (th) {
      th.addEventListener('click', function () { sortBy(+th.getAttribute('data-col')); });
      th.addEventListener('keydown', function (e) {
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); sortBy(+th.getAttribute('data-col')); }
      });
    })(heads[i]);
  }
  filterBox.addEventListener('input', applyFilter);
  sizeBox.addEventListener('change', function () { page = 0; showPage(); });
  prev.addEventListener('click', function () { page--; showPage(); });
  next.addEventListener('click', function () { page++; showPage(); });
  // Printed: every row that matches the filter, not just the page on screen.
  var printing = false;
  function beforePrint() { if (!printing) { printing = true; load(); render(shown, true); } }
  function afterPrint() { if (printing) { printing = false; showPage(); } }
  window.addEventListener('beforeprint', beforePrint);
  window.addEventListener('afterprint', afterPrint);
  // The other blocks, once the browser has read them all.
  function load() {
    if (ready) return;
    var blocks = document.querySelectorAll('script.orv-rows');
    for (var b = 0; b < blocks.length; b++) {
      var part = JSON.parse(blocks[b].textContent);
      for (var k = 0; k < part.length; k++) rows.push(part[k]);
      blocks[b].textContent = '';
    }
    order = rows.map(function (r, i) { return i; });
    ready = true;
    controls.disabled = false;
    applyFilter();
  }
  controls.hidden = false;
  showPage();
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', load);
  else load();
})();
)JS";

// ---- text escaping -----------------------------------------------------------------

// The code point of the control or direction character (C0, DEL, C1, U+202A..U+202E,
// U+2066..U+2069) that starts at i, with its length in bytes; none: length 0.
std::pair<char32_t, std::size_t> controlAt(const std::string& s, std::size_t i) {
    // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be negative and
    // pass the test for values below 0x20.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F)
        return {c, 1};
    // Past the end this gives 0, which none of the range tests below accepts, so a sequence cut
    // off by the end of the text counts as no control character.
    const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the second byte already is the code
    // point. From C2 A0 on come ordinary characters, which must pass through.
    if (c == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F)
        return {at(1), 2};
    // The direction characters are three bytes long and begin with E2 80 or E2 81. For E2 80 AE
    // the sum is 0x2000 + (0 << 6) + 0x2E = U+202E; for E2 81 A6 it is 0x2000 + (1 << 6) + 0x26 =
    // U+2066.
    if (c == 0xE2 &&
        ((at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE) || (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9)))
        return {0x2000 + ((at(1) & 0x3Fu) << 6) + (at(2) & 0x3Fu), 3};
    // Length 0 is what callers test; the code point alone would not do, since a NUL byte is a
    // control character with code 0 and length 1.
    return {0, 0};
}

std::string controlToken(char32_t c) {
    static const char* digits = "0123456789ABCDEF";
    std::string t = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        t += digits[(c >> shift) & 0xF];
    return t;
}

// Text as HTML. Control and direction characters show as marked tokens (\u202E), so they
// neither act nor reorder the text; plain: the token alone, where no markup may go (<title>).
std::string html(const std::string& s, bool plain = false) {
    std::string o;
    o.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\'': o += "&#39;"; break;
        default:
            // A control character of two or three bytes is handled in one turn, and i skips its
            // remaining bytes so that they do not follow the token as broken UTF-8. Other
            // multibyte characters are copied byte by byte. Tabs and line breaks lie below 0x20
            // and become tokens too.
            if (const auto [code, len] = controlAt(s, i); len > 0) {
                o += plain ? controlToken(code) : "<span class=\"ctl\">" + controlToken(code) + "</span>";
                i += len - 1;
            } else {
                o += c;
            }
        }
    }
    return o;
}

// Text as a CSS string literal inside <style>: everything but letters, digits and spaces as
// a hex escape, so no text can end the literal or the block; control and direction
// characters as their tokens, as in the page.
std::string cssString(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Tokens are put in before the escaping below, so their backslash is itself escaped as \5c
        // and the printed text shows the token. Done the other way round, CSS would read the
        // backslash as the start of an escape.
        if (const auto [code, len] = controlAt(s, i); len > 0) {
            shown += controlToken(code);
            i += len - 1;
        } else {
            shown += s[i];
        }
    }
    const std::u16string u = Utf8ToUtf16(shown);
    std::string o = "\"";
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        // A surrogate pair must become one code point, as a CSS escape names whole characters. For
        // D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the ++i inside the
        // expression consumes the second half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ') {
            o += static_cast<char>(c);
            continue;
        }
        std::string hex;
        for (; c; c >>= 4)
            hex.insert(hex.begin(), digits[c & 0xF]);
        // The trailing space ends the escape and is swallowed by CSS. Without it a hex digit that
        // follows would join the code: ä followed by 1 must come out as \e4 1, since \e41 is
        // another character.
        o += "\\" + (hex.empty() ? std::string("0") : hex) + " ";
    }
    return o + "\"";
}

// A table's cell as a field of a printed block.
struct TBlockField {
    std::size_t cell; // 1-based, as :nth-child counts
    std::string label;
    TPrintRole role;
    bool rowStart;
    // Becomes the CSS order value, by which the fields are arranged in the block whatever their
    // place in the row. The records' picture cell gets no such rule, so it keeps the default 0 and
    // stays in front.
    std::size_t order;
};

// Printed, each row of `table` becomes a block of labelled fields; the fields begin in
// grid column `firstColumn` (the records' pictures take the first).
std::string blockRules(const std::string& table, const std::vector<TBlockField>& fields, int firstColumn) {
    std::string css;
    std::map<TPrintRole, std::string> byRole;
    std::string starts;
    // Joins the cells with commas, as the :is() list of one rule needs them; the fields of one
    // role thus share a rule instead of repeating its declarations.
    const auto add = [](std::string& list, const std::string& cell) { list += (list.empty() ? "" : ",") + cell; };
    // Each field gets its own rule for order and for the heading in front of the value, because
    // the table's head row is not displayed in print. Role and row start are merely collected here
    // and turned into rules after the loop.
    for (const TBlockField& f : fields) {
        const std::string cell = ":nth-child(" + std::to_string(f.cell) + ")";
        std::string selector = table;
        selector += " td";
        selector += cell;
        css += " ";
        css += selector;
        css += "{order:" + std::to_string(f.order) + "}";
        css += selector;
        css += "::before{content:" + cssString(f.label) + "}\n";
        add(byRole[f.role], cell);
        if (f.rowStart)
            add(starts, cell);
    }
    const std::string first = std::to_string(firstColumn);
    // A role that no field has yields no rule at all, so the style holds no selector with an empty
    // list.
    const auto rule = [&](const std::string& cells, const std::string& body) {
        if (!cells.empty())
            css += " " + table + " td:is(" + cells + "){" + body + "}\n";
    };
    // These rules weigh the same, so a later one wins. For Wide and Sha the grid-column shorthand
    // then sets start and end together, whatever was set here. Date sets the end alone, so
    // path_modified keeps the start given here and spans two columns, and path_created fills the
    // other two.
    rule(starts, "grid-column-start:" + first);
    rule(byRole[TPrintRole::Wide], "grid-column:" + first + "/-1;overflow-wrap:anywhere");
    rule(byRole[TPrintRole::Hash], "font:7.5pt \"DejaVu Sans Mono\",monospace;white-space:nowrap");
    rule(byRole[TPrintRole::Sha],
         "grid-column:" + first + "/-1;font:7pt \"DejaVu Sans Mono\",monospace;white-space:nowrap");
    rule(byRole[TPrintRole::Date], "grid-column-end:span 2;white-space:nowrap;font-size:7.5pt");
    return css;
}

// The head's tables of inputs and search indexes: their headings, and how each prints.
struct THeadField {
    const char* heading;
    TPrintRole role;
    bool rowStart;
    // The place in the printed block, apart from the cell's place in the row: among the inputs the
    // size is the second cell but prints third, after the SHA-256.
    std::size_t order;
};
// The entries stand in the order of the cells that writeHead emits for an input, because headRow
// takes the headings and headBlock the cell numbers from that order. A cell added or moved there
// needs the same change here, or headings and printed labels end up on the wrong values.
constexpr THeadField kInputFields[] = {
    {"Datei", TPrintRole::Wide, true, 1},   {"Größe (Bytes)", TPrintRole::Short, true, 3},
    {"SHA-256", TPrintRole::Sha, true, 2},  {"Version", TPrintRole::Short, false, 4},
    {"Typ", TPrintRole::Short, false, 5},   {"Datensätze", TPrintRole::Short, false, 6},
    {"Hinweis", TPrintRole::Wide, true, 7},
};
// Bound in the same way to the search index rows in writeHead. The order values run from 1 to 9
// along with the cells, so these blocks print in the order seen on screen.
constexpr THeadField kIndexFields[] = {
    {"Datei", TPrintRole::Wide, true, 1},
    {"SHA-256", TPrintRole::Sha, true, 2},
    {"Art", TPrintRole::Short, true, 3},
    {"Zustand", TPrintRole::Short, false, 4},
    {"Herkunft", TPrintRole::Short, false, 5},
    {"Einträge mit Kennung", TPrintRole::Short, true, 6},
    {"Datensätze mit Pfad", TPrintRole::Short, false, 7},
    {"Hashes mit Pfad", TPrintRole::Short, false, 8},
    {"Hinweis", TPrintRole::Wide, true, 9},
};

// Index plus one gives the cell number, since these tables have no picture cell in front. N comes
// from the array itself, so an entry added to a table is taken along without a count to keep.
template <std::size_t N>
std::vector<TBlockField> headBlock(const THeadField (&fields)[N]) {
    std::vector<TBlockField> v;
    for (std::size_t i = 0; i < N; ++i)
        v.push_back({i + 1, fields[i].heading, fields[i].role, fields[i].rowStart, fields[i].order});
    return v;
}

// The headings go in as they stand, without html(), so the tables must hold plain text free of
// markup characters.
template <std::size_t N>
std::string headRow(const THeadField (&fields)[N]) {
    std::string s = "<thead><tr>";
    for (const THeadField& f : fields)
        s += std::string("<th>") + f.heading + "</th>";
    return s + "</tr></thead>\n";
}

// The page's style: the fixed part, then what the column lists and the options give the
// printed pages: the blocks' labels and layout, and the page footer.
std::string pageStyle(const THtmlOptions& o) {
    // The fixed part must come first. Rules such as the one for #records td.long weigh as much as
    // the generated ones, so the order decides: a long path may break anywhere in print because
    // its Wide rule comes later and overrides overflow-wrap:normal.
    std::string css = kStyle;
    css += "@media print{\n";
    const auto columns = ColumnHeadings();
    std::vector<TBlockField> records;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto* f = std::find_if(std::begin(kPrintFields), std::end(kPrintFields), [&](const TPrintField& p) {
            return std::string_view(columns[c].column) == p.name;
        });
        // Column c sits in cell c + 2, because :nth-child counts from 1 and the picture takes the
        // first cell. The position in kPrintFields plus one is the order, so the first entry gets
        // 1 and follows the picture's 0. The 999 below puts unlisted columns behind them all, and
        // among themselves they keep the order of the columns.
        if (f != std::end(kPrintFields))
            records.push_back({c + 2, columns[c].heading, f->role, f->rowStart,
                               static_cast<std::size_t>(f - std::begin(kPrintFields)) + 1});
        else // a column without a place of its own: last, on its own row
            records.push_back({c + 2, columns[c].heading, TPrintRole::Wide, true, 999});
    }
    css += blockRules("#records", records, 2);
    css += blockRules("#inputs", headBlock(kInputFields), 1);
    css += blockRules("#search-index", headBlock(kIndexFields), 1);
    // Each sheet says where it belongs: the case and the report's time, and its number.
    std::string footer = o.caseText.empty() ? "" : "Fall " + o.caseText + " \xC2\xB7 ";
    footer += "Bericht " + o.tool.timeUtc;
    // Margin boxes take their text from content alone, hence the string literal. A case text A-1
    // comes out as "Fall A\2d 1 \b7  Bericht ...", where the second space after b7 is the visible
    // one. The closing braces at the end shut the margin box, @page and the @media print opened at
    // the top.
    css += " @page{@bottom-left{content:" + cssString(footer) +
           ";font:7pt system-ui,\"DejaVu Sans\",sans-serif;color:#444}"
           "@bottom-right{content:\"Seite \" counter(page) \" von \" counter(pages);"
           "font:7pt system-ui,\"DejaVu Sans\",sans-serif;color:#444}}\n}\n";
    return css;
}

// A JSON string that is safe inside a <script> block: no text can end the block or open a
// comment in it.
void jsonString(std::string& o, const std::string& s) { out::AppendJsonString(o, s, true); }

std::string base64(const TSha256Digest& d) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string o;
    std::size_t i = 0;
    // Three bytes become four characters of six bits each. A digest of 32 bytes takes ten turns,
    // which gives 40 characters and leaves i at 30.
    for (; i + 2 < d.size(); i += 3) {
        const unsigned v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        o += a[(v >> 18) & 63];
        o += a[(v >> 12) & 63];
        o += a[(v >> 6) & 63];
        o += a[v & 63];
    }
    // The two bytes left form the top 16 bits of v and fill three characters, the last of them
    // padded with two zero bits; one equals sign brings the digest to 44 characters. With one byte
    // left it would be two characters and two equals signs.
    if (i < d.size()) { // 32 bytes: two left
        const unsigned v = (d[i] << 16) | (i + 1 < d.size() ? d[i + 1] << 8 : 0);
        o += a[(v >> 18) & 63];
        o += a[(v >> 12) & 63];
        o += i + 1 < d.size() ? a[(v >> 6) & 63] : '=';
        o += '=';
    }
    return o;
}

// The browser hashes the exact bytes between the tags, line breaks included. Whoever writes the
// style or the script must therefore add nothing inside the tags, or the policy blocks it.
std::string cspHash(const std::string& s) {
    return "'sha256-" + base64(Sha256({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()})) + "'";
}

// The one place where a saved file's name is made: appendRow puts it into the row as the link and
// WriteHtmlReport writes the file under it. The prefix comes first, so records of different inputs
// can be told apart by it.
std::string savedName(const THtmlInput& in, const TReportRow& row) {
    return in.namePrefix + EntryFileName(*in.file, row);
}

// ---- the page --------------------------------------------------------------------------

struct TCounts {
    std::size_t records = 0;
    std::map<std::string, std::size_t> origin, state, kind;
    // The first two count records whose checksum does not match, the third those with stored
    // bytes, which is the number of files WriteHtmlReport writes.
    std::size_t headerCrc = 0, dataCrc = 0, saved = 0;
};

TCounts count(const std::vector<THtmlInput>& inputs) {
    TCounts n;
    // The known origins and states are entered with 0 so that the summary names them even when no
    // record has them, for example "chain 12, scan 0". Kinds are not entered in advance and appear
    // as they occur.
    for (const char* o : {"chain", "scan"})
        n.origin[o] = 0;
    for (const char* s : {"current", "stale", "unindexed", "free"})
        n.state[s] = 0;
    for (const auto& in : inputs) {
        for (const TReportRow& r : in.file->rows) {
            ++n.records;
            ++n.origin[OriginName(r.origin)];
            ++n.state[StateName(r.state)];
            const bool data = HasStoredBytes(*in.file, r);
            // Missing data goes before the kind: a record without stored bytes counts as "keine
            // Daten" whatever its kind says, and an empty kind counts as "unbekannt" when there
            // are bytes.
            ++n.kind[!data ? "keine Daten" : r.kind.empty() ? "unbekannt" : r.kind];
            n.saved += data;
            if (r.header && !r.HeaderCrcOk())
                ++n.headerCrc;
            // A data checksum that was not computed is not an error, so the record counts here
            // when there is a value to compare and it differs. One record can count in both sums.
            if (r.header && r.dataCrcComputed && !r.DataCrcOk())
                ++n.dataCrc;
        }
    }
    return n;
}

// The map sorts by name, so the states read current, free, stale, unindexed and not in the order
// in which count enters them. The dash is for an empty map, which is what the kinds give when
// there is no record.
std::string countsText(const std::map<std::string, std::size_t>& m) {
    std::string s;
    for (const auto& [k, v] : m)
        s += (s.empty() ? "" : ", ") + html(k) + " " + std::to_string(v);
    return s.empty() ? "-" : s;
}

void writeHead(std::ostream& out, const std::vector<THtmlInput>& inputs, const THtmlOptions& o) {
    out << "<h1>Bericht über Miniaturansichten-Datenbanken</h1>\n<table class=\"meta\">\n"
        << "<tr><th>Programm</th><td>" << html(o.tool.name) << " " << html(o.tool.version) << "</td></tr>\n"
        << "<tr><th>Erstellt (UTC)</th><td>" << html(o.tool.timeUtc) << "</td></tr>\n"
        << "<tr><th>Fall</th><td>" << html(o.caseText) << "</td></tr>\n"
        << "<tr><th>Bearbeiter</th><td>" << html(o.examiner) << "</td></tr>\n</table>\n";
    out << "<h2>Eingaben</h2>\n<table class=\"grid\" id=\"inputs\">\n" << headRow(kInputFields) << "<tbody>\n";
    for (const auto& in : inputs) {
        const TFileReport& f = *in.file;
        const auto type = f.CacheTypeName();
        std::string note = FileNoteText(f.note);
        // The reason why a file has no rows to show goes in front: an unsupported version is put
        // before the file's own note, joined by a semicolon. A file without a header gets the
        // general text when it has no note of its own, so a more exact note is kept.
        if (f.header && !f.Supported()) {
            std::string unsupported = "Version " + std::to_string(f.header->version) + " wird nicht unterstützt";
            if (!note.empty())
                unsupported += "; " + note;
            note = std::move(unsupported);
        } else if (!f.header && note.empty()) {
            note = "keine Miniaturansichten-Datenbank";
        }
        // A note about the index takes the place of the line naming it, so the cell says either
        // what was noted about the index or which file the states come from, not both.
        if (!f.idxNote.empty())
            note += (note.empty() ? "" : "; ") + f.idxNote;
        else if (f.idx && !f.idxFile.empty()) // where the state column comes from
            note += (note.empty() ? "" : "; ") + std::string("Zustand aus ") + f.idxFile;
        // One cell for each entry of kInputFields, in that order. An absent version, type or note
        // must leave its cell truly empty, because the print style hides empty cells together with
        // their labels.
        out << "<tr><td>" << html(f.file) << "</td><td class=\"num\">" << f.fileSize << "</td><td class=\"mono\">"
            << html(f.fileSha256) << "</td><td>"
            << (f.header
                    ? std::to_string(f.header->version) + " (" + html(fmt::VersionWindowsName(f.header->version)) + ")"
                    : std::string())
            << "</td><td>" << html(type.value_or("")) << "</td><td class=\"num\">" << f.rows.size() << "</td><td>"
            << html(note) << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n";
    if (!o.problems.empty()) {
        out << "<h2>Nicht im Bericht</h2>\n<ul class=\"problems\">\n";
        for (const auto& p : o.problems)
            out << "<li>" << html(p) << "</li>\n";
        out << "</ul>\n";
    }
    if (!o.searchIndexes.empty()) {
        out << "<h2>Windows-Suchindex</h2>\n<table class=\"grid\" id=\"search-index\">\n"
            << headRow(kIndexFields) << "<tbody>\n";
        // Nine cells in the order of kIndexFields. Texts pass through html(), while the counts are
        // numbers and go out directly.
        for (const TSearchIndexUse& s : o.searchIndexes)
            out << "<tr><td>" << html(s.file) << "</td><td class=\"mono\">" << html(s.sha256) << "</td><td>"
                << html(s.kind) << "</td><td>" << html(s.condition) << "</td><td>"
                << (s.automatic ? "im Ordner gefunden" : "--search-index") << "</td><td class=\"num\">" << s.items
                << "</td><td class=\"num\">" << s.records << "</td><td class=\"num\">" << s.hashes << "</td><td>"
                << html(s.error) << "</td></tr>\n";
        out << "</tbody>\n</table>\n";
    }
    // Counted from the same rows the table shows, in one pass over all inputs, including those
    // from which no row was read; they add nothing.
    const TCounts n = count(inputs);
    out << "<h2>Zusammenfassung</h2>\n<table class=\"grid\" id=\"summary\">\n"
        << "<tr><th>Datensätze</th><td>" << n.records << "</td></tr>\n"
        << "<tr><th>nach Herkunft</th><td>" << countsText(n.origin) << "</td></tr>\n"
        << "<tr><th>nach Zustand</th><td>" << countsText(n.state) << "</td></tr>\n"
        << "<tr><th>nach Art</th><td>" << countsText(n.kind) << "</td></tr>\n"
        << "<tr><th>Prüfsummenfehler</th><td>Kopf " << n.headerCrc << ", Daten " << n.dataCrc << "</td></tr>\n"
        << "<tr><th>Gespeicherte Daten</th><td>" << n.saved << " Dateien in " << html(o.filesFolder) << "/</td></tr>\n";
    for (const TSearchIndexUse& s : o.searchIndexes)
        out << "<tr><th>Pfade aus " << html(s.kind.empty() ? "dem Suchindex" : s.kind) << "</th><td>" << s.records
            << " Datensätze, " << s.hashes << " verschiedene Hashes</td></tr>\n";
    out << "</table>\n";
}

void writeTable(std::ostream& out) {
    // The controls start hidden and disabled. The script shows them at once but enables them when
    // load has read all blocks, since filtering and sorting before that would work on the first
    // rows only. Without JavaScript they stay out of sight and the noscript text appears.
    out << "<h2>Datensätze</h2>\n"
           "<noscript><p>Die Tabelle der Datensätze braucht JavaScript.</p></noscript>\n"
           "<fieldset class=\"controls\" id=\"controls\" hidden disabled>"
           "<label>Filter <input type=\"search\" id=\"filter\" autocomplete=\"off\" "
           "placeholder=\"Text in einer Spalte\"></label>"
           "<label>Zeilen je Seite <select id=\"pagesize\"><option>100</option><option>500</option>"
           "<option>1000</option><option value=\"0\">alle</option></select></label>"
           "<button type=\"button\" id=\"prev\">\u25C0 zurück</button>"
           "<button type=\"button\" id=\"next\">weiter \u25B6</button><span id=\"shown\"></span></fieldset>\n"
           "<table id=\"records\">\n<thead><tr><th>Bild</th>";
    // German on screen; the column's name (as in CSV and JSON) stays on the cell for the
    // script and as its tooltip.
    const auto columns = ColumnHeadings();
    // data-col is the index into a row's array, so ColumnHeadings, kCsvColumns and the values of
    // appendRow must all have the same order; otherwise a click sorts by another column than the
    // one under the heading. The tabindex lets the script's Enter and Space handling reach the
    // heading.
    for (std::size_t c = 0; c < columns.size(); ++c)
        out << "<th data-col=\"" << c << "\" data-name=\"" << columns[c].column << "\" title=\"" << columns[c].column
            << "\" tabindex=\"0\">" << html(columns[c].heading) << "</th>";
    // The body stays empty here: the script looks it up by the table's id and replaces its rows on
    // each change of page, filter or sorting.
    out << "</tr></thead>\n<tbody></tbody>\n</table>\n";
}

void appendNumber(std::string& o, std::uint64_t v) { o += std::to_string(v); }

// An absent value becomes null and so stays apart from 0. The script shows null as an empty cell
// and sorts it ahead of all values in ascending order.
template <class T>
void appendOpt(std::string& o, const std::optional<T>& v) {
    if (v)
        o += std::to_string(*v);
    else
        o += "null";
}

// The value goes in as text because JSON.parse turns numbers into doubles, which are exact up to 2
// to the power of 53; a 64-bit hash would be rounded and no longer match the one in the record.
void appendHexOrNull(std::string& o, bool present, std::uint64_t v) {
    if (present) {
        o += '"';
        o += Hex64(v);
        o += '"';
    } else {
        o += "null";
    }
}

// Three results, as with checksums and decoding: true, false, or null when nothing was tested.
void appendBoolOrNull(std::string& o, std::optional<bool> v) { o += v ? (*v ? "true" : "false") : "null"; }

// One array per record, in the CSV's column order, then the saved file's name (or null).
void appendRow(std::string& o, std::size_t fileIndex, const THtmlInput& in, const TReportRow& r) {
    const TFileReport& f = *in.file;
    const auto& h = r.header;
    o += '[';
    // The index follows the order of inputs, as the files array of writeData does, and not the
    // grouping by user. The script replaces it by the path for showing, filtering and sorting, so
    // the path need not be repeated in each row.
    appendNumber(o, fileIndex);
    o += ',';
    jsonString(o, f.image);
    o += ',';
    jsonString(o, f.volume);
    o += ',';
    jsonString(o, f.user);
    o += ',';
    appendNumber(o, r.record);
    o += ',';
    appendOpt(o, r.entry);
    o += ',';
    appendNumber(o, r.offset);
    o += ',';
    appendOpt(o, h ? std::optional<std::uint32_t>(h->entrySize) : std::nullopt);
    o += ',';
    appendOpt(o, f.header ? std::optional<std::uint32_t>(f.header->version) : std::nullopt);
    o += ',';
    appendOpt(o, f.header ? std::optional<std::uint32_t>(f.header->cacheType) : std::nullopt);
    o += ',';
    appendHexOrNull(o, h.has_value(), h ? h->hash : 0);
    o += ',';
    jsonString(o, r.identifier);
    o += ',';
    // Without a header the fields taken from it are null, so the row keeps its full length. The
    // script finds the values by position, and a value left out would shift all that follow.
    if (h)
        jsonString(o, Utf16ToUtf8(h->extension));
    else
        o += "null";
    o += ',';
    appendOpt(o, h ? h->width : std::nullopt);
    o += ',';
    appendOpt(o, h ? h->height : std::nullopt);
    o += ',';
    appendOpt(o, h ? std::optional<std::uint64_t>(r.dataOffset) : std::nullopt);
    o += ',';
    appendOpt(o, h ? std::optional<std::uint32_t>(h->dataSize) : std::nullopt);
    o += ',';
    jsonString(o, r.kind);
    o += ',';
    appendHexOrNull(o, h.has_value(), h ? h->headerChecksum : 0);
    o += ',';
    appendHexOrNull(o, h.has_value(), r.headerCrcComputed);
    o += ',';
    appendBoolOrNull(o, h ? std::optional<bool>(r.HeaderCrcOk()) : std::nullopt);
    o += ',';
    appendHexOrNull(o, h.has_value(), h ? h->dataChecksum : 0);
    o += ',';
    appendHexOrNull(o, r.dataCrcComputed.has_value(), r.dataCrcComputed.value_or(0));
    o += ',';
    // Null when there is no computed data checksum, which tells a record that was not checked from
    // one that failed.
    appendBoolOrNull(o, h && r.dataCrcComputed ? std::optional<bool>(r.DataCrcOk()) : std::nullopt);
    o += ',';
    jsonString(o, r.sha256);
    o += ',';
    jsonString(o, OriginName(r.origin));
    o += ',';
    jsonString(o, StateName(r.state));
    o += ',';
    appendBoolOrNull(o, r.decodes);
    o += ',';
    jsonString(o, r.path);
    o += ',';
    // Times as fixed-width ISO text and the size as a number: both sort as they should.
    for (const auto& t : {r.pathModified, r.pathCreated, r.pathAccessed}) {
        if (t)
            jsonString(o, FiletimeIsoUtc(*t));
        else
            o += "null";
        // The comma is written inside the loop, so the size can follow directly. The time of
        // indexing is not part of the loop because it comes after the size in the column order.
        o += ',';
    }
    appendOpt(o, r.pathSize);
    o += ',';
    if (r.pathIndexed)
        jsonString(o, FiletimeIsoUtc(*r.pathIndexed));
    else
        o += "null";
    o += ',';
    jsonString(o, r.notes.Text());
    o += ',';
    // This element lies one past the last column, where the script looks for it. Null makes it
    // show "keine Daten" instead of a link; as WriteHtmlReport decides by the same test, no link
    // is made for a record it skips.
    if (HasStoredBytes(f, r))
        jsonString(o, savedName(in, r));
    else
        o += "null";
    o += ']';
}

// The first rows go before the script (the first page), the rest after it in blocks the
// browser can read between paints.
constexpr std::size_t kFirstRows = 200;
// With 4300 rows the page holds 200 in the first block, then blocks of 2000, 2000 and 100. The
// first 200 cover the preselected page size of 100, so that page is complete before the rest has
// been read.
constexpr std::size_t kBlockRows = 2000;

void writeData(std::ostream& out, const std::vector<THtmlInput>& inputs, const std::string& folder) {
    // Needed before the rows are written, because the first block already carries the total and
    // the script shows it while the others are still loading.
    std::size_t total = 0;
    for (const auto& in : inputs)
        total += in.file->rows.size();
    std::string o = "<script type=\"application/json\" id=\"orv-data\">{\"columns\":[";
    std::string columns = kCsvColumns;
    // Splits the comma list: find returns npos after the last name, which min turns into the end
    // of the text, and start then lies one past it and ends the loop. The names go in unescaped,
    // so kCsvColumns must hold no quotes or backslashes.
    for (std::size_t start = 0, c = 0; start <= columns.size(); ++c) {
        const std::size_t end = std::min(columns.find(',', start), columns.size());
        o += (c ? ",\"" : "\"") + columns.substr(start, end - start) + "\"";
        start = end + 1;
    }
    o += "],\n\"files\":[";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i)
            o += ',';
        jsonString(o, inputs[i].file->file);
    }
    o += "],\n\"folder\":";
    jsonString(o, folder);
    o += ",\n\"total\":" + std::to_string(total) + ",\n\"rows\":[";
    std::size_t n = 0;
    // Grouped by user: the caches of one profile together (loose files first), each group
    // in the order given.
    std::vector<std::size_t> byUser(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        byUser[i] = i;
    // Only the index list is sorted, so the indices written into the rows still fit the files
    // array. With the users "", "b", "a", "b" the order becomes 0, 2, 1, 3: stable sorting keeps
    // the two of "b" as they were given.
    std::stable_sort(byUser.begin(), byUser.end(),
                     [&](std::size_t a, std::size_t b) { return inputs[a].file->user < inputs[b].file->user; });
    for (const std::size_t i : byUser) {
        for (const TReportRow& r : inputs[i].file->rows) {
            // True for the rows numbered 200, 2200, 4200 and so on, counted from 0 over all
            // inputs; a block can therefore begin in the middle of one input and span several.
            const bool blockStart = n == kFirstRows || (n > kFirstRows && (n - kFirstRows) % kBlockRows == 0);
            if (blockStart) {
                // The first switch closes the object opened by the orv-data block and puts the
                // script right after it; each later one closes a plain array. The class orv-rows
                // is how load finds the blocks.
                o += n == kFirstRows ? "]}</script>\n<script>" + std::string(kScript) + "</script>\n" : "]</script>\n";
                o += "<script type=\"application/json\" class=\"orv-rows\">[";
            }
            // JSON allows no comma before the first element or after the last, so the separator
            // goes in front of a row unless the row opens an array.
            o += blockStart || n == 0 ? "\n" : ",\n";
            appendRow(o, i, inputs[i], r);
            ++n;
            // Passes the text on whenever more than 1 MiB has gathered, so the buffer stays small
            // however many rows there are.
            if (o.size() > (1u << 20)) {
                out << o;
                o.clear();
            }
        }
    }
    // Up to 200 rows no further block was begun, so the first one is closed here and the script
    // still has to follow. Exactly 200 belongs to this case, because a new block starts with the
    // row after them.
    o += n <= kFirstRows ? "]}</script>\n<script>" + std::string(kScript) + "</script>\n" : "]</script>\n";
    out << o;
}

// ---- saving the stored bytes -------------------------------------------------------------

// Removes what this run wrote when it does not finish.
struct TUndo {
    std::vector<fs::path> files;
    fs::path folder; // empty unless this run made it
    bool keep = false;
    ~TUndo() {
        if (keep)
            return;
        // Failures are swallowed: this runs while a result or an exception is on its way out, and
        // a destructor must not throw. One file that cannot be removed does not keep the others
        // from being tried.
        std::error_code ec;
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            fs::remove(*it, ec);
        // After the files, because remove deletes a directory only when nothing is left in it.
        // Anything else lying in the folder thus keeps it in place.
        if (!folder.empty())
            fs::remove(folder, ec); // only when empty
    }
};

// Goes through UTF-16 so that the text is UTF-8 whatever narrow encoding the platform uses for
// paths.
std::string pathText(const fs::path& p) { return Utf16ToUtf8(p.u16string()); }

} // namespace

std::vector<std::string> EntryNamePrefixes(const std::vector<fs::path>& files,
                                           const std::vector<std::size_t>& positions) {
    std::vector<std::string> prefixes;
    out::TEntryPrefixes taken;
    // The same object serves all files, so a later prefix can take the earlier ones into account.
    // Files beyond the end of positions get their own place, counted from 1: with positions {7}
    // and two files the numbers are 7 and 2.
    for (std::size_t i = 0; i < files.size(); ++i)
        prefixes.push_back(taken.Take(files[i], i < positions.size() ? positions[i] : i + 1));
    return prefixes;
}

// The folder sits next to the page: report.html gives report_files. stem drops the last extension
// alone, so a.b.html gives a.b_files.
fs::path HtmlFilesFolder(const fs::path& page) { return page.parent_path() / (page.stem().u16string() + u"_files"); }

// Compares by subtraction, since offset plus size could overflow with damaged values; the offset
// is tested first so that the subtraction cannot wrap. In a file of 1000 bytes, offset 900 with
// size 100 passes and size 101 does not. Records without a header or with size 0 have no stored
// bytes.
bool HasStoredBytes(const TFileReport& file, const TReportRow& row) {
    return row.header && row.header->dataSize > 0 && row.dataOffset <= file.fileSize &&
           row.header->dataSize <= file.fileSize - row.dataOffset;
}

void WriteHtml(std::ostream& out, const std::vector<THtmlInput>& inputs, const THtmlOptions& options) {
    // Built once, because its hash stands in the policy ahead of the style itself and both must
    // come from the same bytes. The footer in it depends on the options, so the hash differs
    // between reports.
    const std::string style = pageStyle(options);
    // The policy forbids everything by default and admits pictures from the page's own origin and
    // the one style and one script with these hashes. The JSON blocks need no hash, as the browser
    // does not run a script element of that type.
    out << "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self'; style-src "
        << cspHash(style) << "; script-src " << cspHash(kScript) << "; base-uri 'none'; form-action 'none'\">\n"
        << "<meta name=\"referrer\" content=\"no-referrer\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>Bericht " << html(options.caseText, true) << (options.caseText.empty() ? "" : " ") << "("
        << html(options.tool.timeUtc, true) << ")</title>\n<style>" << style << "</style>\n</head>\n<body>\n";
    writeHead(out, inputs, options);
    writeTable(out);
    // Comes after writeTable because the script runs as soon as the browser reaches it and looks
    // up the table and the controls by their ids at once.
    writeData(out, inputs, options.filesFolder);
    out << "</body>\n</html>\n";
}

THtmlResult WriteHtmlReport(const fs::path& page, const std::vector<THtmlInput>& inputs, const THtmlOptions& options,
                            const THtmlProgress& progress) {
    THtmlResult result;
    const fs::path folder = HtmlFilesFolder(page);
    std::error_code ec;
    for (const fs::path& p : {page, folder}) {
        // symlink_status does not follow links, so a link whose target is missing also counts as
        // existing. This happens before undo exists, so a refused run removes nothing.
        if (fs::exists(fs::symlink_status(p, ec))) {
            result.error = "existiert bereits: " + pathText(p);
            return result;
        }
    }
    // Declared outside the try block, so on a return from within it the objects inside are
    // destroyed first and the files are removed afterwards.
    TUndo undo;
    // create_directory returns false without an error code when the directory is already there,
    // for instance made since the test above; the message then has no reason in brackets. The
    // folder is handed to undo after success alone, so a folder this run did not make is left
    // alone.
    if (!fs::create_directory(folder, ec)) {
        result.error = "Ordner kann nicht angelegt werden: " + pathText(folder) +
                       (ec ? " (" + Utf16ToUtf8(GermanErrorReason(ec)) + ")" : "");
        return result;
    }
    undo.folder = folder;

    std::size_t total = 0, done = 0;
    for (const auto& in : inputs)
        total += in.file->rows.size();
    try {
        const out::TOutputFolder files(folder);
        std::vector<std::uint8_t> data;
        for (const auto& in : inputs) {
            const TFileReport& f = *in.file;
            // Evidence already open in the report is used again. Otherwise the file is opened
            // below at the first record with stored bytes, and the handle serves the rest of this
            // input; an input without such records is not opened.
            std::shared_ptr<const TEvidenceFile> ev = f.evidence;
            for (const TReportRow& r : f.rows) {
                // Asked before each record, with the number already dealt with, so a cancel takes
                // effect between two records. Records without stored bytes count as done too,
                // since total includes them. An empty progress function is allowed.
                if (progress && !progress(done, total)) {
                    result.cancelled = true;
                    return result;
                }
                ++done;
                if (!HasStoredBytes(f, r))
                    continue;
                if (!ev) {
                    std::string why;
                    ev = TEvidenceFile::Open(f.path, why);
                    if (!ev) {
                        result.error = f.file + ": " + why;
                        return result;
                    }
                }
                // HasStoredBytes has limited the size to what the file holds, so a damaged header
                // cannot ask for more memory than the file's own length.
                data.resize(r.header->dataSize);
                // A short read counts as a failure just as an error does: a file cut off in the
                // middle would look like the record's full data.
                if (ev->File().ReadAt(r.dataOffset, data.data(), data.size()) !=
                    static_cast<std::int64_t>(data.size())) {
                    result.error = f.file + ": Lesefehler bei Datensatz " + std::to_string(r.record);
                    return result;
                }
                // The file must be the bytes the row describes, or the page would lie.
                if (!r.sha256.empty() && DigestHex(Sha256(data)) != r.sha256) {
                    result.error = f.file + ": Daten von Datensatz " + std::to_string(r.record) +
                                   " haben sich seit dem Lesen geändert";
                    return result;
                }
                const std::string name = savedName(in, r);
                files.Write(name, data);
                // Listed after the write has returned, so undo holds files that were written in
                // full by this run.
                undo.files.push_back(folder / name);
                ++result.filesSaved;
            }
        }
        // The call with done equal to total lets the display reach its end and gives a last chance
        // to cancel before the page is written.
        if (progress && !progress(done, total)) {
            result.cancelled = true;
            return result;
        }
        std::ostringstream text;
        THtmlOptions withFolder = options;
        // Replaces whatever the caller set by the name of the folder really used. The name alone
        // is enough, as page and folder share a parent, and the links keep working when both are
        // moved together.
        withFolder.filesFolder = Utf16ToUtf8(folder.filename().u16string());
        WriteHtml(text, inputs, withFolder);
        const std::string s = std::move(text).str();
        // The page comes last, after all its files, so a page on disk means that the files it
        // links to have been written.
        WriteNewFile(page, s.data(), s.size());
    } catch (const std::system_error& e) {
        result.error = Utf16ToUtf8(GermanErrorMessage(e));
        return result;
    } catch (const std::bad_alloc&) {
        result.error = "zu wenig Speicher";
        return result;
    }
    // From here on nothing can fail, so the files stay. Each earlier return or exception leaves
    // keep false, and undo then clears the folder.
    undo.keep = true;
    result.ok = true;
    return result;
}

// Runs the same export with a job as its progress display: the counts go to the job before each
// record, and a cancelled job makes the function return false, which ends the run with cancelled
// set and no error text.
THtmlResult WriteHtmlReport(const fs::path& page, const std::vector<THtmlInput>& inputs, const THtmlOptions& options,
                            TJob& job) {
    return WriteHtmlReport(page, inputs, options, [&job](std::size_t done, std::size_t total) {
        job.SetTotal(total);
        job.SetDone(done);
        return !job.Cancelled();
    });
}

} // namespace orv::report
