#include "HtmlReport.h"

#include "EvidenceFile.h"
#include "FileIO.h"
#include "Job.h"
#include "OutputStack.h"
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
#records thead th{background:#eee;position:sticky;top:38px}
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
 @page{size:A4 landscape;margin:8mm}
 body{margin:0;font-size:6.5pt}
 h1{font-size:12pt}
 h2{font-size:9pt}
 .controls,noscript{display:none}
 #records{width:100%}
 #records th,#records td{white-space:normal;overflow-wrap:anywhere;padding:1px 2px}
 #records td.long{min-width:0;max-width:none}
 #records thead th{position:static}
 #records thead{display:table-header-group}
 #records tr,.grid tr{break-inside:avoid}
 #records td.thumb,#records td.thumb img{width:40px;max-width:40px;max-height:40px;height:auto}
 a{color:inherit;text-decoration:none}
}
)CSS";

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
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F)
        return {c, 1};
    const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (c == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F)
        return {at(1), 2};
    if (c == 0xE2 &&
        ((at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE) || (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9)))
        return {0x2000 + ((at(1) & 0x3Fu) << 6) + (at(2) & 0x3Fu), 3};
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

// A JSON string that is safe inside a <script> block: no text can end the block or open a
// comment in it.
void jsonString(std::string& o, const std::string& s) { out::AppendJsonString(o, s, true); }

std::string base64(const TSha256Digest& d) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string o;
    std::size_t i = 0;
    for (; i + 2 < d.size(); i += 3) {
        const unsigned v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        o += a[(v >> 18) & 63];
        o += a[(v >> 12) & 63];
        o += a[(v >> 6) & 63];
        o += a[v & 63];
    }
    if (i < d.size()) { // 32 bytes: two left
        const unsigned v = (d[i] << 16) | (i + 1 < d.size() ? d[i + 1] << 8 : 0);
        o += a[(v >> 18) & 63];
        o += a[(v >> 12) & 63];
        o += i + 1 < d.size() ? a[(v >> 6) & 63] : '=';
        o += '=';
    }
    return o;
}

std::string cspHash(const char* text) {
    const std::string s(text);
    return "'sha256-" + base64(Sha256({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()})) + "'";
}

std::string savedName(const THtmlInput& in, const TReportRow& row) {
    return in.namePrefix + EntryFileName(*in.file, row);
}

// ---- the page --------------------------------------------------------------------------

struct TCounts {
    std::size_t records = 0;
    std::map<std::string, std::size_t> origin, state, kind;
    std::size_t headerCrc = 0, dataCrc = 0, saved = 0;
};

TCounts count(const std::vector<THtmlInput>& inputs) {
    TCounts n;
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
            ++n.kind[!data ? "keine Daten" : r.kind.empty() ? "unbekannt" : r.kind];
            n.saved += data;
            if (r.header && !r.HeaderCrcOk())
                ++n.headerCrc;
            if (r.header && r.dataCrcComputed && !r.DataCrcOk())
                ++n.dataCrc;
        }
    }
    return n;
}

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
    out << "<h2>Eingaben</h2>\n<table class=\"grid\" id=\"inputs\">\n<thead><tr><th>Datei</th><th>Größe (Bytes)</th>"
           "<th>SHA-256</th><th>Version</th><th>Typ</th><th>Datensätze</th><th>Hinweis</th></tr></thead>\n<tbody>\n";
    for (const auto& in : inputs) {
        const TFileReport& f = *in.file;
        const auto type = f.CacheTypeName();
        std::string note = FileNoteText(f.note);
        if (f.header && !f.Supported()) {
            std::string unsupported = "Version " + std::to_string(f.header->version) + " wird nicht unterstützt";
            if (!note.empty())
                unsupported += "; " + note;
            note = std::move(unsupported);
        } else if (!f.header && note.empty()) {
            note = "keine Miniaturansichten-Datenbank";
        }
        if (!f.idxNote.empty())
            note += (note.empty() ? "" : "; ") + f.idxNote;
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
        out << "<h2>Windows-Suchindex</h2>\n<table class=\"grid\" id=\"search-index\">\n<thead><tr><th>Datei</th>"
               "<th>SHA-256</th><th>Art</th><th>Zustand</th><th>Herkunft</th><th>Einträge mit "
               "Kennung</th><th>Datensätze mit Pfad</th>"
               "<th>Hashes mit Pfad</th><th>Hinweis</th></tr></thead>\n<tbody>\n";
        for (const TSearchIndexUse& s : o.searchIndexes)
            out << "<tr><td>" << html(s.file) << "</td><td class=\"mono\">" << html(s.sha256) << "</td><td>"
                << html(s.kind) << "</td><td>" << html(s.condition) << "</td><td>"
                << (s.automatic ? "im Ordner gefunden" : "--search-index") << "</td><td class=\"num\">" << s.items
                << "</td><td class=\"num\">" << s.records << "</td><td class=\"num\">" << s.hashes << "</td><td>"
                << html(s.error) << "</td></tr>\n";
        out << "</tbody>\n</table>\n";
    }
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
    std::string columns = kCsvColumns;
    std::size_t c = 0;
    for (std::size_t start = 0; start <= columns.size(); ++c) {
        const std::size_t end = std::min(columns.find(',', start), columns.size());
        // Long names may break after an underscore, not inside a word (narrow printed columns).
        std::string name;
        for (const char ch : columns.substr(start, end - start))
            name += ch == '_' ? std::string("_<wbr>") : std::string(1, ch);
        out << "<th data-col=\"" << c << "\" tabindex=\"0\">" << name << "</th>";
        start = end + 1;
    }
    out << "</tr></thead>\n<tbody></tbody>\n</table>\n";
}

void appendNumber(std::string& o, std::uint64_t v) { o += std::to_string(v); }

template <class T>
void appendOpt(std::string& o, const std::optional<T>& v) {
    if (v)
        o += std::to_string(*v);
    else
        o += "null";
}

void appendHexOrNull(std::string& o, bool present, std::uint64_t v) {
    if (present) {
        o += '"';
        o += Hex64(v);
        o += '"';
    } else {
        o += "null";
    }
}

void appendBoolOrNull(std::string& o, std::optional<bool> v) { o += v ? (*v ? "true" : "false") : "null"; }

// One array per record, in the CSV's column order, then the saved file's name (or null).
void appendRow(std::string& o, std::size_t fileIndex, const THtmlInput& in, const TReportRow& r) {
    const TFileReport& f = *in.file;
    const auto& h = r.header;
    o += '[';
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
    if (HasStoredBytes(f, r))
        jsonString(o, savedName(in, r));
    else
        o += "null";
    o += ']';
}

// The first rows go before the script (the first page), the rest after it in blocks the
// browser can read between paints.
constexpr std::size_t kFirstRows = 200;
constexpr std::size_t kBlockRows = 2000;

void writeData(std::ostream& out, const std::vector<THtmlInput>& inputs, const std::string& folder) {
    std::size_t total = 0;
    for (const auto& in : inputs)
        total += in.file->rows.size();
    std::string o = "<script type=\"application/json\" id=\"orv-data\">{\"columns\":[";
    std::string columns = kCsvColumns;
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
    std::stable_sort(byUser.begin(), byUser.end(),
                     [&](std::size_t a, std::size_t b) { return inputs[a].file->user < inputs[b].file->user; });
    for (const std::size_t i : byUser) {
        for (const TReportRow& r : inputs[i].file->rows) {
            const bool blockStart = n == kFirstRows || (n > kFirstRows && (n - kFirstRows) % kBlockRows == 0);
            if (blockStart) {
                o += n == kFirstRows ? "]}</script>\n<script>" + std::string(kScript) + "</script>\n" : "]</script>\n";
                o += "<script type=\"application/json\" class=\"orv-rows\">[";
            }
            o += blockStart || n == 0 ? "\n" : ",\n";
            appendRow(o, i, inputs[i], r);
            ++n;
            if (o.size() > (1u << 20)) {
                out << o;
                o.clear();
            }
        }
    }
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
        std::error_code ec;
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            fs::remove(*it, ec);
        if (!folder.empty())
            fs::remove(folder, ec); // only when empty
    }
};

std::string pathText(const fs::path& p) { return Utf16ToUtf8(p.u16string()); }

} // namespace

std::vector<std::string> EntryNamePrefixes(const std::vector<fs::path>& files,
                                           const std::vector<std::size_t>& positions) {
    std::vector<std::string> prefixes;
    out::TEntryPrefixes taken;
    for (std::size_t i = 0; i < files.size(); ++i)
        prefixes.push_back(taken.Take(files[i], i < positions.size() ? positions[i] : i + 1));
    return prefixes;
}

fs::path HtmlFilesFolder(const fs::path& page) { return page.parent_path() / (page.stem().u16string() + u"_files"); }

bool HasStoredBytes(const TFileReport& file, const TReportRow& row) {
    return row.header && row.header->dataSize > 0 && row.dataOffset <= file.fileSize &&
           row.header->dataSize <= file.fileSize - row.dataOffset;
}

void WriteHtml(std::ostream& out, const std::vector<THtmlInput>& inputs, const THtmlOptions& options) {
    out << "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self'; style-src "
        << cspHash(kStyle) << "; script-src " << cspHash(kScript) << "; base-uri 'none'; form-action 'none'\">\n"
        << "<meta name=\"referrer\" content=\"no-referrer\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>Bericht " << html(options.caseText, true) << (options.caseText.empty() ? "" : " ") << "("
        << html(options.tool.timeUtc, true) << ")</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
    writeHead(out, inputs, options);
    writeTable(out);
    writeData(out, inputs, options.filesFolder);
    out << "</body>\n</html>\n";
}

THtmlResult WriteHtmlReport(const fs::path& page, const std::vector<THtmlInput>& inputs, const THtmlOptions& options,
                            const THtmlProgress& progress) {
    THtmlResult result;
    const fs::path folder = HtmlFilesFolder(page);
    std::error_code ec;
    for (const fs::path& p : {page, folder}) {
        if (fs::exists(fs::symlink_status(p, ec))) {
            result.error = "existiert bereits: " + pathText(p);
            return result;
        }
    }
    TUndo undo;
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
            std::shared_ptr<const TEvidenceFile> ev = f.evidence;
            for (const TReportRow& r : f.rows) {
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
                data.resize(r.header->dataSize);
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
                undo.files.push_back(folder / name);
                ++result.filesSaved;
            }
        }
        if (progress && !progress(done, total)) {
            result.cancelled = true;
            return result;
        }
        std::ostringstream text;
        THtmlOptions withFolder = options;
        withFolder.filesFolder = Utf16ToUtf8(folder.filename().u16string());
        WriteHtml(text, inputs, withFolder);
        const std::string s = std::move(text).str();
        WriteNewFile(page, s.data(), s.size());
    } catch (const std::system_error& e) {
        result.error = Utf16ToUtf8(GermanErrorMessage(e));
        return result;
    } catch (const std::bad_alloc&) {
        result.error = "zu wenig Speicher";
        return result;
    }
    undo.keep = true;
    result.ok = true;
    return result;
}

THtmlResult WriteHtmlReport(const fs::path& page, const std::vector<THtmlInput>& inputs, const THtmlOptions& options,
                            TJob& job) {
    return WriteHtmlReport(page, inputs, options, [&job](std::size_t done, std::size_t total) {
        job.SetTotal(total);
        job.SetDone(done);
        return !job.Cancelled();
    });
}

} // namespace orv::report
