// report --format html: the page and its folder, checked in a real browser (headless
// Chromium) where one is installed: hostile identifiers stay text, sorting and the filter
// act on the rows, printing takes every matching row, and every picture on the page is
// a saved file with the row's SHA-256.
#include "CacheWriter.h"
#include "FormatWriter.h"
#include "HtmlReport.h"
#include "OrvantaCli.h"
#include "Pictures.h"
#include "ReportColumns.h"
#include "Sha256.h"
#include "TextUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Runs the report command in process on caches built here and checks the result twice: as text, by
// searching the page and listing its folder of saved files, and as a live page in a headless
// browser. For the second way a harness page is written beside the report; it loads the report in
// a frame, works its controls and leaves what it saw as JSON in its own DOM. The test takes that
// DOM from the browser's output, undoes the HTML escaping and compares the JSON with the fixture.
// Without a browser these parts are skipped.
struct TRun {
    int rc;
    std::string out, err;
};

TRun run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int rc = cli::Run(args, out, err);
    return {rc, out.str(), err.str()};
}

// Goes through the raw bytes, so searches for UTF-8 sequences see exactly what is in the file.
std::string readText(const fs::path& p) {
    const Bytes b = test::ReadFile(p);
    return {b.begin(), b.end()};
}

// Each string attacks another place: markup in a table cell, the end of a script block, and a
// comment opener followed by a script tag, after which an HTML parser no longer takes the next
// closing script tag as the end. The third also has an entity that must not be decoded and U+2028,
// a character that older JavaScript treats as a line end inside a string.
const std::vector<std::string> kHostile = {
    "<img src=x onerror=alert(1)>",
    "</script><script>document.title='pwned'</script>",
    "<!--<script>a&amp;b \"q\" 'x' \xE2\x80\xA8",
};
// This text reaches the page as HTML in its head, while the identifiers arrive as JSON data, so
// the two need different escaping.
const std::string kHostileCase = "Fall </script><img src=x onerror=alert(2)>";
// More than the rows before the page's script, so the rest comes in later blocks.
constexpr int kPlain = 250;
// 3 + 3 + 250 = 256, so the chain's records are 0 to 255, the free record is 256 and the table has
// 257 rows. The counts expected in the tests derive from this, so a record added to writeFixture
// must be added here too.
constexpr int kRecords = 3 + 3 + kPlain; // hostile, one of each other kind, plain; then the free record

// A cache with the hostile identifiers, one record of every kind (PNG, JPEG, BMP, data of
// no known kind, no data) and enough plain records that the table has more than one page.
fs::path writeFixture(const fs::path& dir) {
    test::TFullCache c;
    c.version = 32;
    c.cacheType = 1;
    // Raised before each use, so the first record gets 0x1001 and the fifth, the one of no known
    // kind, 0x1005. A test looks for that value in a file name.
    std::uint64_t hash = 0x1000;
    for (const auto& id : kHostile)
        c.records.emplace_back(++hash, std::u16string(id.begin(), id.end()), test::MakePng(4, 3, 1));
    // The loop above widens byte by byte, which is right for ASCII only: the three UTF-8 bytes of
    // U+2028 would become three characters. So the last identifier is set again as UTF-16 and must
    // be kept equal to the last string in kHostile.
    c.records.back().identifier = u"<!--<script>a&amp;b \"q\" 'x' \u2028";
    c.records.emplace_back(++hash, u"jpeg",
                           test::EncodePicture(test::DrawPicture(12, 9, 7), test::TPictureFormat::Jpeg));
    c.records.emplace_back(++hash, u"unknown", Bytes{'x', 'y', 'z', 0, 1, 2});
    c.records.emplace_back(++hash, u"empty", Bytes{});
    // The last index, 249, still fits the eight-bit seed, so no seed comes twice.
    for (int i = 0; i < kPlain; ++i)
        c.records.emplace_back(++hash, u"plain" + test::EntryName(static_cast<unsigned>(i)),
                               test::MakeBmp(2 + i % 3, 2, static_cast<std::uint8_t>(i)));
    const fs::path f = dir / "thumbcache_32.db";
    test::WriteFile(f, test::BuildFullCache(c));
    return f;
}

// The first of these programs that is installed, or empty.
QString program(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QString p = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!p.isEmpty())
            return p;
    }
    return {};
}

// The browser, or empty when none is installed.
QString chromium() { return program({"chromium", "chromium-browser", "google-chrome"}); }

// Runs headless Chromium with a private profile in dir and these arguments; its output.
std::string runChromium(const QString& browser, const fs::path& dir, QStringList args) {
    args.prepend(QStringLiteral("--user-data-dir=") + QString::fromStdString((dir / "profile").string()));
    for (const char* flag : {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync"})
        args.prepend(QString::fromLatin1(flag));
    if (::geteuid() == 0)
        args.prepend(QStringLiteral("--no-sandbox"));
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(browser, args);
    EXPECT_TRUE(p.waitForFinished(90000)) << "chromium did not finish";
    return p.readAllStandardOutput().toStdString();
}

// Drives the report as a user would (runHarness runs it) and notes what it saw.
const char* const kHarness = R"JS(
    var heads = Array.prototype.map.call(d.querySelectorAll('#records thead th'), function (th) { return th.getAttribute('data-name') || th.textContent; });
    function col(name) { return heads.indexOf(name); }
    function cells(name) {
      return Array.prototype.map.call(d.querySelectorAll('#records tbody tr'), function (tr) { return tr.cells[col(name)].textContent; });
    }
    function click(name) { d.querySelectorAll('#records thead th')[col(name)].click(); }
    function filter(text) { var b = d.getElementById('filter'); b.value = text; b.dispatchEvent(new w.Event('input')); }
    out.caseText = d.querySelector('.meta tr:nth-child(3) td').textContent;
    out.strayImages = d.querySelectorAll('img[src="x"]').length;
    out.scripts = d.scripts.length;
    out.title = d.title;
    out.firstPage = cells('record');
    click('identifier');
    out.byIdentifier = cells('identifier');
    click('record'); click('record');
    out.byRecordDown = cells('record');
    filter('ONERROR');
    out.filtered = cells('identifier');
    filter('plain');
    out.filteredCount = cells('record').length;
    out.shownText = d.getElementById('shown').textContent;
    w.dispatchEvent(new w.Event('beforeprint'));
    out.printed = cells('record');
    w.dispatchEvent(new w.Event('afterprint'));
    out.afterPrint = cells('record').length;
    filter('');
    var size = d.getElementById('pagesize'); size.value = '0'; size.dispatchEvent(new w.Event('change'));
    out.images = Array.prototype.map.call(d.querySelectorAll('#records tbody tr'), function (tr) {
      var img = tr.cells[0].querySelector('img');
      return {record: tr.cells[col('record')].textContent, sha256: tr.cells[col('sha256')].textContent,
              kind: tr.cells[col('kind')].textContent, img: img ? img.src : null, placeholder: tr.cells[0].textContent};
    });
)JS";

// dump-dom writes text with &amp; &lt; &gt; and &nbsp;; one pass, so "&amp;lt;" stays "&lt;".
std::string unescapeHtmlText(const std::string& s) {
    // Quotes are not in the list because HTML serialisation leaves them alone in text, and JSON is
    // full of them. The no-break space becomes its two UTF-8 bytes.
    const std::pair<std::string, std::string> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
    std::string o;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& [from, to] : entities) {
            if (s.compare(i, from.size(), from) == 0) {
                o += to;
                i += from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            o += s[i++];
    }
    return o;
}

// Loads page in a frame of a test page beside it (same origin, file access allowed), runs
// the script body there (d, w: the report's document and window; out: what it saw) and
// returns out, as the script wrote it into #result; json gets its text for messages.
QJsonObject runHarness(const QString& browser, const fs::path& dir, const fs::path& page, const char* body,
                       std::string& json) {
    const std::string harness = std::string(R"HTML(<!DOCTYPE html>
<html><body><pre id="result">not run</pre>
<iframe id="f" width="1280" height="800"></iframe>
<script>
var f = document.getElementById('f');
f.addEventListener('load', function () {
  var out = {};
  try {
    var d = f.contentDocument, w = f.contentWindow;
)HTML") + body + R"HTML(
  } catch (e) {
    out.error = String(e);
  }
  document.getElementById('result').textContent = JSON.stringify(out);
});
f.src = ')HTML" + page.filename().string() +
                                "';\n</script></body></html>\n";
    const fs::path file = page.parent_path() / "harness.html";
    test::WriteFile(file, Bytes(harness.begin(), harness.end()));
    const std::string dom = runChromium(browser, dir,
                                        {QStringLiteral("--allow-file-access-from-files"), QStringLiteral("--dump-dom"),
                                         QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()});
    const std::size_t a = dom.find("<pre id=\"result\">"), b = dom.find("</pre>");
    if (a == std::string::npos || b == std::string::npos) {
        json = dom.substr(0, 2000);
        return {};
    }
    json = unescapeHtmlText(dom.substr(a + 17, b - a - 17));
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// A missing key or a value that is no array gives an empty list, so the mistake shows in the
// caller's comparison.
QStringList strings(const QJsonValue& v) {
    QStringList l;
    for (const auto& x : v.toArray())
        l << x.toString();
    return l;
}

// The order matters: the refused arguments must leave no page behind, the good run then writes
// one, and the repeated runs need the page and folder it left.
TEST(HtmlReportTest, CommandWritesThePageAndTheStoredBytesAndRefusesToReplace) {
    test::TScratchDir dir;
    const fs::path cache = writeFixture(dir.path());
    const Bytes before = test::ReadFile(cache);
    const fs::path page = dir / "out" / "report.html";
    fs::create_directory(dir / "out");

    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* err;
    };
    // In turn: html without a place to write to, a case text without the html format, and an
    // option at the end without its value.
    const Case usage[] = {
        {{"report", cache.string(), "--format", "html"}, 2, "--out"},
        {{"report", cache.string(), "--case", "x"}, 2, "nur mit --format html"},
        {{"report", cache.string(), "--format", "html", "--out", page.string(), "--examiner"}, 2, "--examiner braucht"},
    };
    for (const auto& c : usage) {
        const TRun r = run(c.args);
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(page));

    const TRun r = run({"report", cache.string(), "--format", "html", "--out", page.string(), "--case", kHostileCase,
                        "--examiner", "A. Prüfer"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The report must only read the evidence: the cache is byte for byte what it was.
    EXPECT_EQ(test::ReadFile(cache), before);
    const std::string html = readText(page);
    // Nothing from the cache can end the data block or open markup inside it.
    std::string blocks;
    // Collects the contents of all the JSON blocks. Each search goes on from the closing tag of
    // the block before; a block without one sets the position to npos, which ends the loop.
    for (std::size_t at = 0; (at = html.find("<script type=\"application/json\"", at)) != std::string::npos;) {
        const std::size_t start = html.find('>', at) + 1;
        at = html.find("</script>", start);
        blocks += html.substr(start, at - start);
    }
    EXPECT_EQ(blocks.find('<'), std::string::npos);
    EXPECT_NE(blocks.find("\\u003c/script\\u003e"), std::string::npos);
    // The narrowing copy below works because the entry name is ASCII.
    const std::u16string last = test::EntryName(kPlain - 1);
    EXPECT_NE(blocks.find("plain" + std::string(last.begin(), last.end())), std::string::npos) << "the last block";
    // The case text stands in the markup itself, so it is escaped with entities, not as JSON.
    EXPECT_NE(html.find("Fall &lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
    EXPECT_NE(html.find("Content-Security-Policy"), std::string::npos);
    // Nothing loads from elsewhere: no remote address in an attribute, no style import.
    for (const char* remote : {"=\"http:", "=\"https:", "=\"//", "url(", "@import"})
        EXPECT_EQ(html.find(remote), std::string::npos) << remote;
    // One file per record with data: 3 PNG, JPEG, no-kind, the BMPs; the empty and the free record have none.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir / "out" / "report_files")) {
        ++files;
        EXPECT_EQ(e.path().filename().string().rfind("thumbcache_32_", 0), 0u) << e.path();
    }
    // 256 records in the chain less the empty one give 255 files. The free record is not part of
    // kRecords.
    EXPECT_EQ(files, static_cast<std::size_t>(kRecords - 1));
    // The fifth record: index 4, hash 0x1005 and, for data of no known kind, the ending .bin.
    EXPECT_TRUE(fs::exists(dir / "out" / "report_files" / "thumbcache_32_4_0000000000001005.bin"));

    // A second run into the same place replaces nothing and removes nothing.
    const auto pageTime = fs::last_write_time(page);
    const TRun again = run({"report", cache.string(), "--format", "html", "--out", page.string()});
    EXPECT_EQ(again.rc, 1);
    EXPECT_NE(again.err.find("existiert bereits"), std::string::npos) << again.err;
    EXPECT_EQ(fs::last_write_time(page), pageTime);
    // With the page moved away only the folder of saved files is in the way. That alone must stop
    // the run, before a new page is written.
    fs::rename(page, dir / "out" / "old.html");
    const TRun folderTaken = run({"report", cache.string(), "--format", "html", "--out", page.string()});
    EXPECT_EQ(folderTaken.rc, 1);
    EXPECT_NE(folderTaken.err.find("report_files"), std::string::npos) << folderTaken.err;
    EXPECT_FALSE(fs::exists(page));
}

// The value of a CSS string literal: hex escapes (with their one optional space) and
// escaped characters undone.
std::string cssStringValue(const std::string& literal) {
    std::u16string v;
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] != '\\') {
            v += static_cast<char16_t>(static_cast<unsigned char>(literal[i])); // the literal is ASCII
            continue;
        }
        std::size_t k = i + 1;
        while (k < i + 7 && k + 1 < literal.size() && hex(literal[k]))
            ++k;
        if (k == i + 1) {
            v += static_cast<char16_t>(literal[++i]);
            continue;
        }
        const auto code = static_cast<char32_t>(std::stoul(literal.substr(i + 1, k - i - 1), nullptr, 16));
        if (code >= 0x10000) {
            v += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            v += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            v += static_cast<char16_t>(code);
        }
        i = literal[k] == ' ' ? k : k - 1;
    }
    return Utf16ToUtf8(v);
}

// People read German headings; the column names of CSV and JSON stay on the cells for the
// script, for tests and as tooltips. Printed, each cell's label is its column's heading,
// and the case text in the page footer cannot end the style.
TEST(HtmlReportTest, HeadingsAreGermanAndKeepTheColumnNamesAndPrintedLabelsMatchTheirCells) {
    test::TScratchDir dir;
    const fs::path cache = writeFixture(dir.path());
    const fs::path page = dir / "report.html";
    const std::string caseText = kHostileCase + "</style>\xE2\x80\xAE\"\\";
    const TRun r = run({"report", cache.string(), "--format", "html", "--out", page.string(), "--case", caseText});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string html = readText(page);

    const auto columns = report::ColumnHeadings();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::string th = "<th data-col=\"" + std::to_string(c) + "\" data-name=\"" + columns[c].column +
                               "\" title=\"" + columns[c].column + "\" tabindex=\"0\">" + columns[c].heading + "</th>";
        EXPECT_NE(html.find(th), std::string::npos) << th;
    }
    const std::pair<const char*, const char*> examinersWords[] = {
        {"file", "Datei"},
        {"record", "Datensatz"},
        {"entry", "Eintrag"},
        {"offset", "Versatz"},
        {"identifier", "Kennung"},
        {"kind", "Art"},
        {"height", "Höhe"},
        {"data_size", "Datengröße"},
        {"header_crc_stored", "Kopfprüfsumme gespeichert"},
        {"data_crc_computed", "Datenprüfsumme berechnet"},
        {"state", "Zustand"},
        {"origin", "Herkunft"},
        {"path", "Originalpfad"},
        {"path_modified", "Geändert"},
        {"path_accessed", "Letzter Zugriff"},
        {"path_size", "Dateigröße"},
        {"note", "Hinweise"},
    };
    for (const auto& [name, heading] : examinersWords)
        EXPECT_NE(html.find(std::string("data-name=\"") + name + "\" title=\"" + name + "\" tabindex=\"0\">" + heading +
                            "</th>"),
                  std::string::npos)
            << name;
    EXPECT_NE(html.find("{\"columns\":[\"file\",\"image\""), std::string::npos) << "the data keep the names";

    // The style: nothing in it can end it, and each printed label sits on its own column's cell.
    const std::size_t a = html.find("<style>") + 7, b = html.find("</style>");
    ASSERT_LT(a, b);
    const std::string style = html.substr(a, b - a);
    EXPECT_EQ(style.find('<'), std::string::npos);
    EXPECT_EQ(html.find("</style>", b + 1), std::string::npos);
    const std::size_t print = style.find("@media print");
    ASSERT_NE(print, std::string::npos);
    const std::regex label(R"re(#records td:nth-child\((\d+)\)::before\{content:("(?:[^"\\]|\\.)*")\})re");
    std::map<std::size_t, std::string> labels;
    for (auto it = std::sregex_iterator(style.begin() + static_cast<std::ptrdiff_t>(print), style.end(), label);
         it != std::sregex_iterator(); ++it)
        labels[std::stoul((*it)[1].str())] = cssStringValue((*it)[2].str());
    ASSERT_EQ(labels.size(), columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c)
        EXPECT_EQ(labels[c + 2], columns[c].heading) << "cell " << c + 2 << " (the picture is the first)";
    // The footer names the case, its control characters as tokens.
    const std::regex footer(R"re(@bottom-left\{content:("(?:[^"\\]|\\.)*"))re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(style, m, footer)) << style;
    EXPECT_EQ(cssStringValue(m[1].str()).rfind("Fall " + kHostileCase + "</style>\\u202E\"\\ \xC2\xB7 Bericht ", 0), 0u)
        << cssStringValue(m[1].str());
    for (const char* part : {"size:A4", "counter(page)", "counter(pages)", "break-inside:avoid"})
        EXPECT_NE(style.find(part, print), std::string::npos) << part;
}

TEST(HtmlReportTest, LaterInputsWithTheSameCacheNamesGetTheirPositionAsPrefix) {
    test::TScratchDir dir;
    for (const char* sub : {"a", "b"}) {
        fs::create_directory(dir / sub);
        test::TFullCache c;
        // Both caches have the same file name, hash and identifier, and only the seed, the letter
        // of the folder, differs. So the check of the bytes below shows that each name leads to
        // its own input.
        c.records.emplace_back(0x77, u"same", test::MakePng(2, 2, static_cast<std::uint8_t>(sub[0])));
        test::WriteFile(dir / sub / "thumbcache_256.db", test::BuildFullCache(c));
    }
    const fs::path page = dir / "report.html";
    const TRun r =
        run({"report", (dir / "a").string(), (dir / "b").string(), "--format", "html", "--out", page.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const auto& [sub, name] : {std::pair{"a", "thumbcache_256_0_0000000000000077.png"},
                                    std::pair{"b", "2-thumbcache_256_0_0000000000000077.png"}}) {
        const Bytes saved = test::ReadFile(dir / "report_files" / name);
        EXPECT_EQ(saved, test::MakePng(2, 2, static_cast<std::uint8_t>(sub[0]))) << name;
    }

    // Case does not keep names apart on Windows; the third input of a name gets its own.
    const std::vector<fs::path> files = {"x/thumbcache_16.db", "y/THUMBCACHE_16.db", "y/thumbcache_32.db",
                                         "z/thumbcache_16.db", "z/thumbcache_16.db"};
    // The numbers are the input positions of the files. The second name equals the first except
    // for case and gets "2-", the 32 clashes with nothing, and the fourth gets "3-". The fifth
    // comes from input 3 as well, where "3-" is taken, so it gets a further number: "3-2-".
    EXPECT_EQ(report::EntryNamePrefixes(files, {1, 2, 2, 3, 3}),
              (std::vector<std::string>{"", "2-", "", "3-", "3-2-"}));
}

TEST(HtmlReportTest, InABrowserHostileTextStaysTextSortFilterAndPrintActAndPicturesAreTheStoredBytes) {
    const QString browser = chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    test::TScratchDir dir;
    const fs::path cache = writeFixture(dir.path());
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const TRun r = run({"report", cache.string(), "--format", "html", "--out", (out / "report.html").string(), "--case",
                        kHostileCase});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string json;
    const QJsonObject res = runHarness(browser, dir.path(), out / "report.html", kHarness, json);
    ASSERT_FALSE(res.isEmpty()) << json;
    ASSERT_FALSE(res.contains(QStringLiteral("error"))) << json;

    // Hostile text: shown as it is, nothing made of it.
    EXPECT_EQ(res[QStringLiteral("caseText")].toString().toStdString(), kHostileCase);
    EXPECT_EQ(res[QStringLiteral("strayImages")].toInt(), 0);
    EXPECT_EQ(res[QStringLiteral("scripts")].toInt(), 3); // the page's own and two data blocks
    EXPECT_EQ(res[QStringLiteral("title")].toString().indexOf(QStringLiteral("pwned")), -1);
    const QStringList byIdentifier = strings(res[QStringLiteral("byIdentifier")]);
    ASSERT_GE(byIdentifier.size(), 4);
    EXPECT_EQ(byIdentifier.first(), QString()) << "the free record has no identifier and sorts first";
    QStringList hostile;
    for (const auto& h : kHostile)
        hostile << QString::fromStdString(h);
    hostile.sort(); // as the page sorts: by UTF-16 code units
    EXPECT_EQ(byIdentifier.mid(1, 3), hostile) << json;

    // Sorting and the filter.
    EXPECT_EQ(strings(res[QStringLiteral("firstPage")]).size(), 100);
    EXPECT_EQ(strings(res[QStringLiteral("firstPage")]).first(), QStringLiteral("0"));
    const QStringList down = strings(res[QStringLiteral("byRecordDown")]);
    EXPECT_EQ(down.first(), QString::number(kRecords)) << "the free record ends the chain";
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end(),
                               [](const QString& x, const QString& y) { return x.toInt() > y.toInt(); }));
    EXPECT_EQ(strings(res[QStringLiteral("filtered")]), QStringList{QString::fromStdString(kHostile[0])});
    EXPECT_EQ(res[QStringLiteral("filteredCount")].toInt(), 100);
    EXPECT_NE(res[QStringLiteral("shownText")].toString().indexOf(
                  QStringLiteral("von %1 (gefiltert aus %2)").arg(kPlain).arg(kRecords + 1)),
              -1)
        << json;
    // Printed: every matching row, not the page of 100; back to the page afterwards.
    EXPECT_EQ(strings(res[QStringLiteral("printed")]).size(), kPlain);
    EXPECT_EQ(res[QStringLiteral("afterPrint")].toInt(), 100);

    // Every picture is a saved file whose SHA-256 is its row's; rows without data say so.
    const QJsonArray rows = res[QStringLiteral("images")].toArray();
    ASSERT_EQ(rows.size(), kRecords + 1);
    int pictures = 0, placeholders = 0;
    for (const auto& v : rows) {
        const QJsonObject row = v.toObject();
        const QString record = row[QStringLiteral("record")].toString();
        if (row[QStringLiteral("img")].isNull()) {
            if (row[QStringLiteral("sha256")].toString().isEmpty()) {
                EXPECT_EQ(row[QStringLiteral("placeholder")].toString(), QStringLiteral("keine Daten"))
                    << record.toStdString();
                ++placeholders;
            } else {
                EXPECT_EQ(row[QStringLiteral("kind")].toString(), QString())
                    << "only data of no known kind has no picture";
            }
            continue;
        }
        const fs::path file = QUrl(row[QStringLiteral("img")].toString()).toLocalFile().toStdString();
        EXPECT_EQ(file.parent_path(), out / "report_files") << file;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(QString::fromStdString(DigestHex(Sha256(test::ReadFile(file)))),
                  row[QStringLiteral("sha256")].toString())
            << file;
        ++pictures;
    }
    EXPECT_EQ(pictures, kRecords - 2); // all but the empty record and the one of no known kind
    EXPECT_EQ(placeholders, 2);        // the empty record and the free one
}

// Control and direction characters from the evidence or the case text show as marked
// tokens, in the page's head and in the table the script builds; none reaches the page raw,
// so none can reorder what is shown ("gpj.exe" read as "exe.jpg").
const char* const kTokenHarness = R"JS(
    var heads = Array.prototype.map.call(d.querySelectorAll('#records thead th'), function (th) { return th.getAttribute('data-name') || th.textContent; });
    var col = heads.indexOf('identifier');
    var cells = Array.prototype.map.call(d.querySelectorAll('#records tbody tr'), function (tr) { return tr.cells[col]; });
    out.identifiers = cells.map(function (td) { return td.textContent; });
    out.marks = cells.map(function (td) { return td.querySelectorAll('span.ctl').length; });
    out.caseMarks = d.querySelectorAll('.meta span.ctl').length;
    out.fileMarks = d.querySelectorAll('#inputs span.ctl').length;
    var b = d.getElementById('filter'); b.value = '\\u202egpj'; b.dispatchEvent(new w.Event('input'));
    out.filtered = Array.prototype.map.call(d.querySelectorAll('#records tbody tr'), function (tr) { return tr.cells[col].textContent; });
)JS";

TEST(HtmlReportTest, ControlAndDirectionCharactersShowAsMarkedTokensAndNeverReorder) {
    test::TScratchDir dir;
    test::TFullCache c;
    c.records.emplace_back(0x51, u"photo\u202Egpj.exe", test::MakePng(2, 2, 1));
    c.records.emplace_back(0x52, u"esc\x1b[2J\u2067", test::MakePng(2, 2, 2));
    c.records.emplace_back(0x53, u"plain", test::MakePng(2, 2, 3));
    const fs::path in = dir / "in";
    fs::create_directory(in);
    test::WriteFile(in / "thumbcache_\xE2\x80\xAE"
                         "46.db",
                    test::BuildFullCache(c));
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const TRun r = run({"report", in.string(), "--format", "html", "--out", (out / "report.html").string(), "--case",
                        "Fall \xE2\x80\xAE"
                        "321"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string page = readText(out / "report.html");
    for (const char* raw : {"\xE2\x80\xAE", "\xE2\x81\xA7", "\x1b"})
        EXPECT_EQ(page.find(raw), std::string::npos) << "raw in the page: " << raw;
    EXPECT_NE(page.find("<td>Fall <span class=\"ctl\">\\u202E</span>321</td>"), std::string::npos);
    EXPECT_NE(page.find("thumbcache_<span class=\"ctl\">\\u202E</span>46.db"), std::string::npos);
    EXPECT_NE(page.find("<title>Bericht Fall \\u202E321 ("), std::string::npos) << "no markup in the title";
    EXPECT_NE(page.find("\"photo\\u202egpj.exe\""), std::string::npos) << "the data keep the value, escaped";

    const QString browser = chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    std::string json;
    const QJsonObject res = runHarness(browser, dir.path(), out / "report.html", kTokenHarness, json);
    ASSERT_FALSE(res.isEmpty()) << json;
    ASSERT_FALSE(res.contains(QStringLiteral("error"))) << json;
    EXPECT_EQ(strings(res[QStringLiteral("identifiers")]).mid(0, 3),
              (QStringList{QStringLiteral("photo\\u202Egpj.exe"), QStringLiteral("esc\\u001B[2J\\u2067"),
                           QStringLiteral("plain")}))
        << json;
    const QJsonArray marks = res[QStringLiteral("marks")].toArray();
    ASSERT_GE(marks.size(), 3);
    EXPECT_EQ(marks[0].toInt(), 1);
    EXPECT_EQ(marks[1].toInt(), 2);
    EXPECT_EQ(marks[2].toInt(), 0);
    EXPECT_EQ(res[QStringLiteral("caseMarks")].toInt(), 1);
    EXPECT_EQ(res[QStringLiteral("fileMarks")].toInt(), 1);
    EXPECT_EQ(strings(res[QStringLiteral("filtered")]), QStringList{QStringLiteral("photo\\u202Egpj.exe")})
        << "the filter finds what is shown";
}

// The public Windows 10 pair with its index: real paths, dates and sizes.
const fs::path kPair = fs::path(ORV_TESTDATA_DIR) / "search-win10";

// A copy of the pair under a short path (so no file name wraps on paper), its HTML report
// and the same report as JSON.
struct TPairReport {
    fs::path page;
    QJsonArray files;
};

TPairReport writePairReport(const fs::path& dir) {
    fs::create_directory(dir / "pair");
    for (const auto& e : fs::directory_iterator(kPair))
        if (e.path().extension() == ".db" || e.path().extension() == ".edb")
            fs::copy_file(e.path(), dir / "pair" / e.path().filename());
    fs::create_directory(dir / "out");
    TPairReport p{dir / "out" / "report.html", {}};
    const TRun html = run({"report", (dir / "pair").string(), "--format", "html", "--out", p.page.string(), "--case",
                           "2027-001", "--examiner", "A. Prüfer"});
    EXPECT_EQ(html.rc, 0) << html.err;
    const TRun json = run({"report", (dir / "pair").string(), "--format", "json"});
    EXPECT_EQ(json.rc, 0) << json.err;
    p.files = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()[QStringLiteral("files")].toArray();
    return p;
}

// Clicks every heading and reads the column: each sorts its own column, as the page
// compares (no value first, numbers as numbers, text by UTF-16 code units).
const char* const kSortHarness = R"JS(
    out.unsorted = [];
    out.withValues = [];
    var size = d.getElementById('pagesize'); size.value = '0'; size.dispatchEvent(new w.Event('change'));
    function less(a, b) {
      if (a === b || b === '') return false;
      if (a === '') return true;
      if (/^\d+$/.test(a) && /^\d+$/.test(b) && a.length !== b.length) return a.length < b.length;
      return a < b;
    }
    var ths = d.querySelectorAll('#records thead th');
    for (var i = 0; i < ths.length; i++) {
      var th = ths[i], name = th.getAttribute('data-name');
      if (!name) continue;
      th.click();
      if (th.getAttribute('aria-sort') !== 'ascending') out.unsorted.push(name + ': not marked');
      var cells = Array.prototype.map.call(d.querySelectorAll('#records tbody tr'), function (tr) { return tr.cells[i].textContent; });
      if (new Set(cells.filter(function (c) { return c !== ''; })).size > 1) out.withValues.push(name);
      for (var k = 1; k < cells.length; k++)
        if (less(cells[k], cells[k - 1])) { out.unsorted.push(name + ': ' + cells[k - 1] + ' before ' + cells[k]); break; }
    }
    out.rows = d.querySelectorAll('#records tbody tr').length;
)JS";

TEST(HtmlReportTest, InABrowserEveryColumnSortsUnderItsGermanHeading) {
    const QString browser = chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    test::TScratchDir dir;
    const TPairReport pair = writePairReport(dir.path());
    int records = 0, dated = 0;
    for (const auto& f : pair.files)
        for (const auto& r : f.toObject()[QStringLiteral("records")].toArray()) {
            ++records;
            dated += !r.toObject()[QStringLiteral("path_modified")].isNull();
        }
    std::string json;
    const QJsonObject res = runHarness(browser, dir.path(), pair.page, kSortHarness, json);
    ASSERT_FALSE(res.isEmpty()) << json;
    ASSERT_FALSE(res.contains(QStringLiteral("error"))) << json;
    EXPECT_EQ(res[QStringLiteral("rows")].toInt(), records);
    EXPECT_EQ(strings(res[QStringLiteral("unsorted")]), QStringList()) << json;
    QStringList expected = {QStringLiteral("record"), QStringLiteral("hash"), QStringLiteral("sha256")};
    if (dated > 1) // the index resolved paths (the build reads Windows.edb)
        expected << QStringLiteral("path") << QStringLiteral("path_modified") << QStringLiteral("path_size");
    for (const QString& c : expected)
        EXPECT_TRUE(strings(res[QStringLiteral("withValues")]).contains(c)) << c.toStdString() << " had values to sort";
}

// Text of one run of a program, or empty when it failed.
std::string output(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().toStdString();
}

// A line of pdftotext -layout text cut into its pieces (two or more spaces apart), each
// with the column it starts at.
std::vector<std::pair<std::size_t, std::string>> pieces(const std::string& line) {
    std::vector<std::pair<std::size_t, std::string>> v;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = line.find("  ", i);
        end = end == std::string::npos ? line.size() : end;
        v.emplace_back(i, line.substr(i, end - i));
        i = end;
    }
    return v;
}

// Printed to A4 by the browser and read back from the PDF: the first page holds case,
// examiner and inputs; every page its number; each record is one block on one page, its
// labels over their own values, hashes whole, its picture on the same page.
TEST(HtmlReportTest, PrintedEachRecordIsOneBlockOfLabelledFieldsWithWholeHashesBesideItsPicture) {
    const QString browser = chromium();
    const QString pdftotext = program({"pdftotext"}), pdfimages = program({"pdfimages"});
    if (browser.isEmpty() || pdftotext.isEmpty() || pdfimages.isEmpty())
        GTEST_SKIP() << "chromium or poppler-utils is not installed (scripts/setup installs them)";
    test::TScratchDir dir;
    const TPairReport pair = writePairReport(dir.path());
    const fs::path pdf = dir / "report.pdf";
    runChromium(browser, dir.path(),
                {QStringLiteral("--print-to-pdf=") + QString::fromStdString(pdf.string()),
                 QStringLiteral("--no-pdf-header-footer"),
                 QUrl::fromLocalFile(QString::fromStdString(pair.page.string())).toString()});
    const QString pdfName = QString::fromStdString(pdf.string());
    const std::string text = output(pdftotext, {QStringLiteral("-layout"), pdfName, QStringLiteral("-")});
    ASSERT_FALSE(text.empty()) << "no PDF";
    std::vector<std::string> pages;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\f', at), text.size());
        pages.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    while (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos)
        pages.pop_back();
    ASSERT_GT(pages.size(), 2u);

    for (const char* head : {"Fall", "2027-001", "Bearbeiter", "A. Prüfer", "Eingaben", "thumbcache_96.db",
                             "Windows-Suchindex", "Windows.edb"})
        EXPECT_NE(pages[0].find(head), std::string::npos) << head << " on the first page";
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_NE(pages[i].find("Seite " + std::to_string(i + 1) + " von " + std::to_string(pages.size())),
                  std::string::npos)
            << "page " << i + 1;

    // The blocks: a line of headings, then their values in the same columns.
    std::set<std::string> headings;
    for (const auto& c : report::ColumnHeadings())
        headings.insert(c.heading);
    struct TBlock {
        std::size_t page;
        std::map<std::string, std::string> fields;
    };
    std::vector<TBlock> blocks;
    std::size_t orphans = 0;
    bool inRecords = false;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::istringstream in(pages[p]);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        bool open = false;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (!inRecords) {
                inRecords = lines[i].find_first_not_of(' ') != std::string::npos &&
                            lines[i].substr(lines[i].find_first_not_of(' ')) == "Datensätze";
                continue;
            }
            auto labels = pieces(lines[i]);
            if (!labels.empty() && !headings.count(labels.front().second) && labels.size() > 1)
                labels.erase(labels.begin()); // the picture's place: "keine Daten"
            if (labels.empty() ||
                !std::all_of(labels.begin(), labels.end(), [&](const auto& l) { return headings.count(l.second) > 0; }))
                continue;
            if (labels.front().second == "Datei") {
                blocks.push_back({p + 1, {}});
                open = true;
            } else if (!open) {
                ++orphans; // a block that began on the page before
                continue;
            }
            for (const auto& [at, value] : pieces(lines[i + 1])) {
                const auto label = std::min_element(labels.begin(), labels.end(), [&](const auto& x, const auto& y) {
                    return std::max(x.first, at) - std::min(x.first, at) <
                           std::max(y.first, at) - std::min(y.first, at);
                });
                if (std::max(label->first, at) - std::min(label->first, at) <= 2)
                    blocks.back().fields[label->second] = value;
            }
            ++i;
        }
    }
    EXPECT_EQ(orphans, 0u) << "a record's block is split across pages";

    std::map<std::size_t, int> picturesPerPage;
    std::size_t records = 0, checked = 0;
    for (const auto& fv : pair.files) {
        const QJsonObject f = fv.toObject();
        const std::string file = fs::path(f[QStringLiteral("file")].toString().toStdString()).filename().string();
        for (const auto& rv : f[QStringLiteral("records")].toArray()) {
            const QJsonObject r = rv.toObject();
            ++records;
            const std::string record = std::to_string(r[QStringLiteral("record")].toInteger());
            const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const TBlock& b) {
                const auto at = b.fields.find("Datei");
                const auto no = b.fields.find("Datensatz");
                return at != b.fields.end() && no != b.fields.end() && fs::path(at->second).filename() == file &&
                       no->second == record;
            });
            ASSERT_NE(block, blocks.end()) << file << " record " << record;
            const auto field = [&](const char* label) {
                const auto it = block->fields.find(label);
                return it == block->fields.end() ? std::string() : it->second;
            };
            const auto json = [&](const char* key) {
                const QJsonValue v = r[QString::fromLatin1(key)];
                return v.isString() ? v.toString().toStdString() : v.isDouble() ? std::to_string(v.toInteger()) : "";
            };
            const std::pair<const char*, const char*> shown[] = {
                {"Hash", "hash"},
                {"Kopfprüfsumme gespeichert", "header_crc_stored"},
                {"Kopfprüfsumme berechnet", "header_crc_computed"},
                {"Datenprüfsumme berechnet", "data_crc_computed"},
                {"SHA-256", "sha256"},
                {"Zustand", "state"},
                {"Datengröße", "data_size"},
                {"Originalpfad", "path"},
                {"Geändert", "path_modified"},
                {"Dateigröße", "path_size"},
            };
            for (const auto& [label, key] : shown)
                EXPECT_EQ(field(label), json(key)) << file << " record " << record << ": " << label;
            if (!json("sha256").empty() && !json("kind").empty()) // every picture of the pair decodes
                ++picturesPerPage[block->page];
            ++checked;
        }
    }
    EXPECT_EQ(checked, records);
    EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), [](const TBlock& b) { return b.fields.count("Datensatz"); }),
              static_cast<std::ptrdiff_t>(records))
        << "each record once";

    // Every picture printed, on its record's page (pdfimages lists a mask beside each).
    std::map<std::size_t, int> printedPerPage;
    std::istringstream list(output(pdfimages, {QStringLiteral("-list"), pdfName}));
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::size_t page = 0;
        std::string num, type;
        if (fields >> page >> num >> type && type == "image")
            ++printedPerPage[page];
    }
    EXPECT_EQ(printedPerPage, picturesPerPage);
}

} // namespace
} // namespace orv
