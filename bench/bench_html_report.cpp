// The HTML case report of a large cache in headless Chromium: how soon the first page of
// the table is on screen, and how soon sorting and the filter can act on every record.
// The report is written into tmpfs, then loaded by a measuring page (in a frame, with
// file access allowed) that notes the first frame with table rows in it.
//   orv_bench_html_report [ENTRIES] [TMPFS_DIR]   (default 50000 and /dev/shm; the cache is
//                                                 made on first use)
#include "LargeCache.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Loads report.html in a frame and checks on each animation frame whether the table has rows yet.
// The clock starts before the frame's address is set, so first and all include loading the file;
// fcp instead counts from the frame's own navigation start, and is -1 if no such paint was
// recorded. The load event replaces "not run" with the JSON result. The report must keep the ids
// records and controls for this to work.
const char* const kMeasure = R"HTML(<!DOCTYPE html>
<html><body><pre id="result">not run</pre><iframe id="f" width="1280" height="800"></iframe><script>
var f = document.getElementById('f'), t0 = performance.now(), first = null;
function poll() {
  var d = f.contentDocument;
  if (first === null && d && d.querySelectorAll('#records tbody tr').length > 0) first = performance.now() - t0;
  if (first === null) requestAnimationFrame(poll);
}
requestAnimationFrame(poll);
f.addEventListener('load', function () {
  var w = f.contentWindow, d = f.contentDocument, paint = {};
  w.performance.getEntriesByType('paint').forEach(function (e) { paint[e.name] = e.startTime; });
  document.getElementById('result').textContent = JSON.stringify({
    first: first, all: performance.now() - t0, fcp: paint['first-contentful-paint'] || -1,
    ready: !d.getElementById('controls').disabled, rows: d.querySelectorAll('#records tbody tr').length});
});
f.src = 'report.html';
</script></body></html>
)HTML";

// Sorts its own copy, so the caller's order stays. An even count yields the upper of the two
// middle values (1, 2, 3, 4 gives 3), and an empty list, when no run succeeded, gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before the application object is created, which picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 50000;
    const fs::path tmpfs = argc > 2 ? fs::path(argv[2]) : fs::path("/dev/shm");
    QString browser;
    // The first name found on the path wins; later ones are not looked up.
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (browser.isEmpty())
            browser = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (browser.isEmpty()) {
        std::fprintf(stderr, "chromium is not installed (scripts/setup installs it)\n");
        return 1;
    }
    const orv::bench::TLargeCache cache = orv::bench::EnsureLargeCache(entries);

    const fs::path world = tmpfs / ("orvanta-bench-html-" + std::to_string(getpid()));
    fs::create_directories(world);
    QProcess cli;
    // Only standard output is discarded; standard error stays readable for the failure message
    // below.
    cli.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    cli.start(QStringLiteral(ORVANTA_CLI_EXE),
              {QStringLiteral("report"), QString::fromStdString(cache.file.string()), QStringLiteral("--format"),
               QStringLiteral("html"), QStringLiteral("--out"),
               QString::fromStdString((world / "report.html").string())});
    cli.waitForFinished(-1);
    const double writeS = static_cast<double>(t.nsecsElapsed()) / 1e9;
    if (cli.exitCode() != 0) {
        std::fprintf(stderr, "orvanta-cli report failed: %s\n", cli.readAllStandardError().constData());
        return 1;
    }
    // Has to lie beside report.html, which it loads by relative name. The temporary stream closes
    // at the end of this statement, so the page is on disk before the browser starts.
    std::ofstream(world / "measure.html") << kMeasure;

    constexpr int Runs = 5;
    std::vector<double> first, fcp, all;
    for (int run = 0; run < Runs; ++run) {
        QProcess p;
        // The profile lies in the bench folder, apart from the user's own, and is shared by the
        // runs, so only the first starts with an empty one. File access must be allowed because
        // Chromium otherwise bars one local page from reading another's document in a frame. The
        // dumped DOM is how the result gets back here.
        QStringList args = {QStringLiteral("--headless"),
                            QStringLiteral("--disable-gpu"),
                            QStringLiteral("--user-data-dir=") + QString::fromStdString((world / "profile").string()),
                            QStringLiteral("--allow-file-access-from-files"),
                            QStringLiteral("--dump-dom"),
                            QUrl::fromLocalFile(QString::fromStdString((world / "measure.html").string())).toString()};
        // Chromium refuses to start as root with its sandbox on.
        if (::geteuid() == 0)
            args.prepend(QStringLiteral("--no-sandbox"));
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(browser, args);
        p.waitForFinished(120000);
        const QByteArray dom = p.readAllStandardOutput();
        const int a = dom.indexOf("<pre id=\"result\">"), b = dom.indexOf("</pre>");
        // The opening tag is 17 characters long: with a = 40 and b = 100, the JSON is the 43
        // characters from 57 on. The positions are checked only afterwards, which works because
        // text that is no JSON parses to an empty object, whose ready reads as false.
        const QJsonObject r = QJsonDocument::fromJson(dom.mid(a + 17, b - a - 17)).object();
        if (a < 0 || b < 0 || !r.value(QStringLiteral("ready")).toBool()) {
            std::fprintf(stderr, "run %d: the page did not get ready\n", run);
            // A failed run is left out of the lists rather than counted as zero; the printed
            // "worst of" number shows how many runs remain.
            continue;
        }
        first.push_back(r.value(QStringLiteral("first")).toDouble() / 1000);
        fcp.push_back(r.value(QStringLiteral("fcp")).toDouble() / 1000);
        all.push_back(r.value(QStringLiteral("all")).toDouble() / 1000);
    }
    // Taken before the folder is removed, and for the page alone, without the stored bytes beside
    // it.
    std::uintmax_t pageBytes = fs::file_size(world / "report.html");
    fs::remove_all(world);

    std::printf("records                   %d (%s)\n", cache.entries, cache.file.c_str());
    std::printf("orvanta-cli report html   %.2f s, page %.1f MiB, stored bytes of every record beside it\n", writeS,
                static_cast<double>(pageBytes) / (1024.0 * 1024.0));
    std::printf("first frame with rows     %.2f s median, %.2f s worst of %zu   (goal < 2 s)\n", median(first),
                first.empty() ? 0 : *std::max_element(first.begin(), first.end()), first.size());
    std::printf("first contentful paint    %.2f s median\n", median(fcp));
    std::printf("all records loaded        %.2f s median (sorting and the filter act from here)\n", median(all));
    return 0;
}
