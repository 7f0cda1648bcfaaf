// report --format html: the page and its folder, checked in a real browser (headless
// Chromium) where one is installed: hostile identifiers stay text, sorting and the filter
// act on the rows, printing takes every matching row, and every picture on the page is
// a saved file with the row's SHA-256.
#include "CacheWriter.h"
#include "FormatWriter.h"
#include "HtmlReport.h"
#include "OrvantaCli.h"
#include "Pictures.h"
#include "Sha256.h"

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

// The browser, or empty when none is installed.
QString chromium() {
    // The first name found on the search path wins.
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString p = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!p.isEmpty())
            return p;
    }
    return {};
}

// Test-only page: loads the report in a frame (same origin with file access allowed),
// drives it as a user would and writes what it saw into #result for --dump-dom.
const char* const kHarness = R"HTML(<!DOCTYPE html>
<html><body><pre id="result">not run</pre>
<iframe id="f" width="1280" height="800"></iframe>
<script>
var f = document.getElementById('f');
f.addEventListener('load', function () {
  var out = {};
  try {
    var d = f.contentDocument, w = f.contentWindow;
    var heads = Array.prototype.map.call(d.querySelectorAll('#records thead th'), function (th) { return th.textContent; });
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
  } catch (e) {
    out.error = String(e);
  }
  document.getElementById('result').textContent = JSON.stringify(out);
});
f.src = 'report.html';
</script></body></html>
)HTML";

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
    // Must lie beside the report, because the harness loads report.html by a relative address. The
    // length from strlen leaves out the terminating zero.
    test::WriteFile(out / "harness.html", Bytes(kHarness, kHarness + std::strlen(kHarness)));

    // Declared after dir, so it is destroyed first: a browser still running after a failed check
    // is killed before its profile folder goes away.
    QProcess p;
    // The profile of its own keeps the run apart from a browser the user has open. Without file
    // access between files each file counts as a separate origin, and the harness could not look
    // into the frame. The last switch prints the DOM to standard output.
    QStringList args = {QStringLiteral("--headless"),
                        QStringLiteral("--disable-gpu"),
                        QStringLiteral("--user-data-dir=") + QString::fromStdString((dir / "profile").string()),
                        QStringLiteral("--allow-file-access-from-files"),
                        QStringLiteral("--dump-dom"),
                        QUrl::fromLocalFile(QString::fromStdString((out / "harness.html").string())).toString()};
    // Chromium refuses to start as root with its sandbox on, which is the usual case in a
    // container.
    if (::geteuid() == 0)
        args.prepend(QStringLiteral("--no-sandbox"));
    // The browser's own log messages are of no use here; the DOM comes on standard output alone.
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(browser, args);
    ASSERT_TRUE(p.waitForFinished(90000)) << "chromium did not finish";
    const std::string dom = p.readAllStandardOutput().toStdString();
    // The first closing tag is the right one, because any "<" in the JSON is written as an entity.
    // The opening tag is 17 characters long, hence the 17 below.
    const std::size_t a = dom.find("<pre id=\"result\">"), b = dom.find("</pre>");
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos) << dom.substr(0, 2000);
    const std::string json = unescapeHtmlText(dom.substr(a + 17, b - a - 17));
    const QJsonObject res = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    // If the frame never loaded, the text is still "not run", which is no JSON and gives an empty
    // object.
    ASSERT_FALSE(res.isEmpty()) << json;
    // The harness catches its own exceptions and reports them under this key, so a missing element
    // in the page shows up here with its message.
    ASSERT_FALSE(res.contains(QStringLiteral("error"))) << json;

    // Hostile text: shown as it is, nothing made of it.
    EXPECT_EQ(res[QStringLiteral("caseText")].toString().toStdString(), kHostileCase);
    // Counts the elements the hostile markup would have created had it been parsed.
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
    // All three start with "<", which sorts before the letters that begin the other identifiers,
    // so they take places 1 to 3 after the empty one.
    EXPECT_EQ(byIdentifier.mid(1, 3), hostile) << json;

    // Sorting and the filter.
    EXPECT_EQ(strings(res[QStringLiteral("firstPage")]).size(), 100);
    EXPECT_EQ(strings(res[QStringLiteral("firstPage")]).first(), QStringLiteral("0"));
    // The harness clicks the column twice: once to sort upwards, once more to turn the order
    // round.
    const QStringList down = strings(res[QStringLiteral("byRecordDown")]);
    EXPECT_EQ(down.first(), QString::number(kRecords)) << "the free record ends the chain";
    // Compared as numbers: sorted as text, 99 would come before 256.
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end(),
                               [](const QString& x, const QString& y) { return x.toInt() > y.toInt(); }));
    // Typed in capitals, so the filter must ignore case. Of the identifiers only the first hostile
    // one has the word.
    EXPECT_EQ(strings(res[QStringLiteral("filtered")]), QStringList{QString::fromStdString(kHostile[0])});
    // 250 rows match, but the page still shows no more than 100.
    EXPECT_EQ(res[QStringLiteral("filteredCount")].toInt(), 100);
    // 250 matches out of 257 rows, the free record included.
    EXPECT_NE(res[QStringLiteral("shownText")].toString().indexOf(
                  QStringLiteral("von %1 (gefiltert aus %2)").arg(kPlain).arg(kRecords + 1)),
              -1)
        << json;
    // Printed: every matching row, not the page of 100; back to the page afterwards.
    EXPECT_EQ(strings(res[QStringLiteral("printed")]).size(), kPlain);
    EXPECT_EQ(res[QStringLiteral("afterPrint")].toInt(), 100);

    // Every picture is a saved file whose SHA-256 is its row's; rows without data say so.
    const QJsonArray rows = res[QStringLiteral("images")].toArray();
    // By now the harness has emptied the filter and set the page size to 0, which shows all rows
    // at once.
    ASSERT_EQ(rows.size(), kRecords + 1);
    int pictures = 0, placeholders = 0;
    for (const auto& v : rows) {
        const QJsonObject row = v.toObject();
        const QString record = row[QStringLiteral("record")].toString();
        if (row[QStringLiteral("img")].isNull()) {
            // An empty hash means the record has no data. With a hash but no picture, the data are
            // of no known kind.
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
        // Also rules out a picture embedded in the page: a data address gives no local path.
        EXPECT_EQ(file.parent_path(), out / "report_files") << file;
        ASSERT_TRUE(fs::exists(file)) << file;
        // Hashes the file the browser would load, so row, picture and saved bytes are tied
        // together.
        EXPECT_EQ(QString::fromStdString(DigestHex(Sha256(test::ReadFile(file)))),
                  row[QStringLiteral("sha256")].toString())
            << file;
        ++pictures;
    }
    // 256 - 2 = 254, one fewer than the saved files, because the data of no known kind have a file
    // but no picture.
    EXPECT_EQ(pictures, kRecords - 2); // all but the empty record and the one of no known kind
    EXPECT_EQ(placeholders, 2);        // the empty record and the free one
}

// Control and direction characters from the evidence or the case text show as marked
// tokens, in the page's head and in the table the script builds; none reaches the page raw,
// so none can reorder what is shown ("gpj.exe" read as "exe.jpg").
const char* const kTokenHarness = R"HTML(<!DOCTYPE html>
<html><body><pre id="result">not run</pre>
<iframe id="f" width="1280" height="800"></iframe>
<script>
var f = document.getElementById('f');
f.addEventListener('load', function () {
  var out = {};
  try {
    var d = f.contentDocument, w = f.contentWindow;
    var heads = Array.prototype.map.call(d.querySelectorAll('#records thead th'), function (th) { return th.textContent; });
    var col = heads.indexOf('identifier');
    var cells = Array.prototype.map.call(d.querySelectorAll('#records tbody tr'), function (tr) { return tr.cells[col]; });
    out.identifiers = cells.map(function (td) { return td.textContent; });
    out.marks = cells.map(function (td) { return td.querySelectorAll('span.ctl').length; });
    out.caseMarks = d.querySelectorAll('.meta span.ctl').length;
    out.fileMarks = d.querySelectorAll('#inputs span.ctl').length;
    var b = d.getElementById('filter'); b.value = '\\u202egpj'; b.dispatchEvent(new w.Event('input'));
    out.filtered = Array.prototype.map.call(d.querySelectorAll('#records tbody tr'), function (tr) { return tr.cells[col].textContent; });
  } catch (e) {
    out.error = String(e);
  }
  document.getElementById('result').textContent = JSON.stringify(out);
});
f.src = 'report.html';
</script></body></html>
)HTML";

TEST(HtmlReportTest, ControlAndDirectionCharactersShowAsMarkedTokensAndNeverReorder) {
    test::TScratchDir dir;
    test::TFullCache c;
    // The first identifier has the right-to-left override U+202E, the second an escape character
    // and the direction mark U+2067, and the third nothing special, to show that ordinary text
    // gets no mark.
    c.records.emplace_back(0x51, u"photo\u202Egpj.exe", test::MakePng(2, 2, 1));
    c.records.emplace_back(0x52, u"esc\x1b[2J\u2067", test::MakePng(2, 2, 2));
    c.records.emplace_back(0x53, u"plain", test::MakePng(2, 2, 3));
    const fs::path in = dir / "in";
    fs::create_directory(in);
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the 4 and 6 would become part of it. The case text below is split for the same reason.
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
    // The UTF-8 bytes of U+202E and U+2067, and the escape character.
    for (const char* raw : {"\xE2\x80\xAE", "\xE2\x81\xA7", "\x1b"})
        EXPECT_EQ(page.find(raw), std::string::npos) << "raw in the page: " << raw;
    EXPECT_NE(page.find("<td>Fall <span class=\"ctl\">\\u202E</span>321</td>"), std::string::npos);
    EXPECT_NE(page.find("thumbcache_<span class=\"ctl\">\\u202E</span>46.db"), std::string::npos);
    EXPECT_NE(page.find("<title>Bericht Fall \\u202E321 ("), std::string::npos) << "no markup in the title";
    // The lower-case e tells the two forms apart: this is JSON's escape, which the script reads
    // back as the real character, while the tokens shown to the reader have a capital E.
    EXPECT_NE(page.find("\"photo\\u202egpj.exe\""), std::string::npos) << "the data keep the value, escaped";

    // Placed after the text checks, so that those run even where no browser is installed.
    const QString browser = chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    test::WriteFile(out / "harness.html", Bytes(kTokenHarness, kTokenHarness + std::strlen(kTokenHarness)));
    QProcess p;
    QStringList args = {QStringLiteral("--headless"),
                        QStringLiteral("--disable-gpu"),
                        QStringLiteral("--user-data-dir=") + QString::fromStdString((dir / "profile").string()),
                        QStringLiteral("--allow-file-access-from-files"),
                        QStringLiteral("--dump-dom"),
                        QUrl::fromLocalFile(QString::fromStdString((out / "harness.html").string())).toString()};
    if (::geteuid() == 0)
        args.prepend(QStringLiteral("--no-sandbox"));
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(browser, args);
    // Waits at most 90 seconds.
    ASSERT_TRUE(p.waitForFinished(90000)) << "chromium did not finish";
    const std::string dom = p.readAllStandardOutput().toStdString();
    const std::size_t a = dom.find("<pre id=\"result\">"), b = dom.find("</pre>");
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos) << dom.substr(0, 2000);
    const std::string json = unescapeHtmlText(dom.substr(a + 17, b - a - 17));
    const QJsonObject res = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    ASSERT_FALSE(res.isEmpty()) << json;
    ASSERT_FALSE(res.contains(QStringLiteral("error"))) << json;
    // Only the three records written above are compared; the rows after them are left out.
    EXPECT_EQ(strings(res[QStringLiteral("identifiers")]).mid(0, 3),
              (QStringList{QStringLiteral("photo\\u202Egpj.exe"), QStringLiteral("esc\\u001B[2J\\u2067"),
                           QStringLiteral("plain")}))
        << json;
    // One mark for each replaced character: one in the first identifier, two in the second, none
    // in the plain one.
    const QJsonArray marks = res[QStringLiteral("marks")].toArray();
    ASSERT_GE(marks.size(), 3);
    EXPECT_EQ(marks[0].toInt(), 1);
    EXPECT_EQ(marks[1].toInt(), 2);
    EXPECT_EQ(marks[2].toInt(), 0);
    // The case text and the name of the cache file have one such character each.
    EXPECT_EQ(res[QStringLiteral("caseMarks")].toInt(), 1);
    EXPECT_EQ(res[QStringLiteral("fileMarks")].toInt(), 1);
    // The harness types the token as visible text, a backslash and then u202egpj with a small e,
    // and not the character itself. It must still find the row, whose token has a capital E.
    EXPECT_EQ(strings(res[QStringLiteral("filtered")]), QStringList{QStringLiteral("photo\\u202Egpj.exe")})
        << "the filter finds what is shown";
}

} // namespace
} // namespace orv
