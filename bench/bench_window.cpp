// The window on a large cache: browser fill time with its progress on screen and with
// another tab in front, peak memory against the stored image bytes, one screen painted
// after a jump to the middle, and save-all against the same export loop on one thread
// and against cp of the same files. With DISPLAY set the window is a real one (run it
// under Xvfb); otherwise offscreen.
//   orv_bench_window [ENTRIES [SIDE]]   (default 20000 at 256 px; SIDE above 256 makes large
//                                        photo-like JPEG/PNG thumbnails; made on first use)
#include "Dialogs.h"
#include "LargeCache.h"
#include "ThumbDecoders.h"
#include "ThumbExport.h"
#include "UiPaths.h"
#include "uMain.h"

#include "VLBaseUtils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScrollBar>

#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace orv;
namespace fs = std::filesystem;

double peakRssMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

std::uint64_t folderBytes(const fs::path& p) {
    std::uint64_t n = 0;
    for (const auto& e : fs::directory_iterator(p))
        n += e.file_size();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int side = argc > 2 ? std::atoi(argv[2]) : 256;
    const auto mix = side > 256 ? bench::TLargeCacheMix::JpegPng : bench::TLargeCacheMix::Mixed;
    const fs::path cacheFile =
        fs::temp_directory_path() / "orvanta-bench" /
        ("thumbcache_" + std::to_string(side) + (side > 256 ? "_jp_" : "_") + std::to_string(entries) + ".db");
    if (!fs::exists(cacheFile) && !qEnvironmentVariableIsSet("ORV_BENCH_CHILD")) {
        // Make the cache in this process, then measure in a fresh one: generating it
        // would otherwise count in the peak memory.
        {
            QApplication app(argc, argv);
            bench::EnsureLargeCache(entries, side, mix);
        }
        qputenv("ORV_BENCH_CHILD", "1");
        execv("/proc/self/exe", argv);
        return 1;
    }
    QApplication app(argc, argv);
    const bench::TLargeCache cache = bench::EnsureLargeCache(entries, side, mix);

    const fs::path world = fs::temp_directory_path() / ("orvanta-bench-world-" + std::to_string(getpid()));
    fs::create_directories(world / "run");
    fs::permissions(world / "run", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (world / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (world / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (world / "run").c_str(), 1);
    SetCommandLineForTesting(u"orvanta \"-cachedir=" + cacheFile.parent_path().u16string() + u"\"");
    fs::path saveDir;
    SetDialogHook([&](const TDialogRequest&) -> std::optional<QString> { return ToQString(saveDir); });
    SetMessageHook([](const TMessageRequest& m) { std::fprintf(stderr, "message: %s\n", qPrintable(m.Text)); });

    TFormMain form(TFormMainOptions{QStringLiteral("/nonexistent/orvanta"), QStringLiteral("OrvantaBench")});
    form.resize(1000, 700);
    form.show();
    form.tbColumns->setValue(5);
    QApplication::processEvents();
    const double rssBefore = peakRssMiB();

    form.cbNoAutoload->setChecked(true);
    QElapsedTimer t;
    t.start();
    form.OpenThumbDB(ToQString(cache.file));
    const double openMs = static_cast<double>(t.nsecsElapsed()) / 1e6;

    // The fill as a user sees it after opening: its progress on the first page, in
    // front. Then the same with the browser's page in front, where the progress is
    // hidden. Best of three each.
    auto fillMs = [&](QWidget* page) {
        double best = 1e12;
        for (int run = 0; run < 3; ++run) {
            form.PageControl1->setCurrentWidget(page);
            form.FCurrentImageListIndex = 0;
            QApplication::processEvents();
            t.restart();
            form.FillImageBrowser();
            best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
            QApplication::processEvents();
        }
        return best;
    };
    const double fillVisibleMs = fillMs(form.TabSheet1);
    const double fillHiddenMs = fillMs(form.tsBildbrowser);

    t.restart();
    while (!form.RecordsReady())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const double recordsMs = static_cast<double>(t.nsecsElapsed()) / 1e6;

    auto* browser = form.AdvSmoothImageListBox1;
    browser->viewport()->repaint();
    browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum() / 2);
    t.restart();
    browser->viewport()->repaint();
    const double paintMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const int decodes = browser->Delegate()->DecodeCount();
    const double rssPeak = peakRssMiB();

    // Save all, the same export loop on one thread without the window (read, check,
    // write) and cp, each three times into a fresh folder; the best run of each counts,
    // as the file system's background writeback makes single runs vary by a third.
    constexpr int Runs = 3;
    double saveS = 1e9, bareS = 1e9, cpS = 1e9;
    std::uint64_t savedBytes = 0;
    for (int run = 0; run < Runs; ++run) {
        const std::string n = std::to_string(run);
        saveDir = world / ("saved" + n);
        fs::create_directories(saveDir);
        t.restart();
        form.btnSaveAllClick(form.btnSaveAll2);
        saveS = std::min(saveS, static_cast<double>(t.nsecsElapsed()) / 1e9);
        savedBytes = folderBytes(saveDir);

        const fs::path bareDir = world / ("bare" + n);
        fs::create_directories(bareDir);
        t.restart();
        TThumbDataReader reader(*form.CurrentThumbsDB);
        const TExportPolicy policy;
        for (std::int32_t i = 0; i < form.CurrentThumbsDB->NumThumbs(); ++i)
            WriteExport(SelectForExport(reader, i, policy, QtThumbDecoder()), bareDir, policy);
        bareS = std::min(bareS, static_cast<double>(t.nsecsElapsed()) / 1e9);

        const fs::path cpDir = world / ("cp" + n);
        t.restart();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), ToQString(saveDir), ToQString(cpDir)});
        cpS = std::min(cpS, static_cast<double>(t.nsecsElapsed()) / 1e9);
    }

    const double encodedMiB = static_cast<double>(cache.encodedBytes) / (1024.0 * 1024.0);
    std::printf("entries                %d (browser items %d)\n", cache.entries, browser->Model()->ItemCount());
    std::printf("stored image bytes     %.1f MiB (file %.1f MiB)\n", encodedMiB,
                static_cast<double>(cache.fileBytes) / (1024.0 * 1024.0));
    std::printf("open (index + page 1)  %.1f ms\n", openMs);
    std::printf("browser fill, progress visible  %.1f ms   (goal < 1000 ms; %s window, best of 3)\n", fillVisibleMs,
                qPrintable(QGuiApplication::platformName()));
    std::printf("browser fill, other tab in front  %.1f ms   (goal < 2000 ms)\n", fillHiddenMs);
    std::printf("peak RSS               %.1f MiB, %.1f MiB before opening (goal < 1.5 x %.1f + 100 = %.1f MiB)\n",
                rssPeak, rssBefore, encodedMiB, 1.5 * encodedMiB + 100);
    std::printf("paint after jump       %.1f ms, %d decodes in all (goal < 100 ms)\n", paintMs, decodes);
    std::printf("records page ready     %.1f ms after the last fill (read beside the window)\n", recordsMs);
    std::printf("save all (best of %d)   %.2f s, %.1f MiB/s (%llu bytes)\n", Runs, saveS,
                static_cast<double>(savedBytes) / (1024.0 * 1024.0) / saveS,
                static_cast<unsigned long long>(savedBytes));
    std::printf("  the same export loop on one thread %.2f s\n", bareS);
    std::printf("save all / one thread  %.1fx   (goal >= 1.6x)\n", bareS / saveS);
    std::printf("cp -r of the same files %.2f s (best of %d), %.1f MiB/s\n", cpS, Runs,
                static_cast<double>(savedBytes) / (1024.0 * 1024.0) / cpS);
    std::printf("save all / cp          %.0f %%   (goal >= 70 %%)\n", 100.0 * cpS / saveS);
    fs::remove_all(world);
    return 0;
}
