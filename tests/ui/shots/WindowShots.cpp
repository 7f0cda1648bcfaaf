// Developer tool: shows the window with a style, opens a cache, and photographs each page
// of the screen with ImageMagick's "import" (run it under Xvfb, see scripts/screenshots).
// Usage: orv_window_shots STYLE CACHEFILE OUTPREFIX
#include "Dialogs.h"
#include "QtGerman.h"
#include "TStyleManager.h"
#include "UiPaths.h"
#include "uMain.h"

#include "VLBaseUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Pumps the event loop for at least ms milliseconds instead of sleeping, so that layout, repaints
// and timers queued by the previous step run before the screen is photographed. Slots can run
// during this wait, so callers must expect re-entry.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv) {
    using namespace orv;
    if (argc != 4) {
        std::fprintf(stderr, "usage: orv_window_shots STYLE CACHEFILE OUTPREFIX\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    LoadQtGermanTranslations(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    const QString themes = QStringLiteral(ORVANTA_THEMES_DIR "/..");
    LoadThemeStyles(themes);
    ApplyStartupStyle(QString::fromUtf8(argv[1]));
    const QString cache = QFileInfo(QString::fromUtf8(argv[2])).absoluteFilePath();
    const QString prefix = QString::fromUtf8(argv[3]);
    // Set before the form is built. The quotes keep a cache path with blanks together as one
    // argument.
    SetCommandLineForTesting(u"orvanta \"-cachedir=" + QFileInfo(cache).absolutePath().toStdU16String() + u"\"");

    TFormMain form(TFormMainOptions{QStringLiteral("/nonexistent/orvanta"), QStringLiteral("OrvantaShots")});
    form.move(0, 0);
    form.show();
    settle(500);
    // QProcess::execute waits for the tool and returns its exit code, or a negative value if it
    // cannot start or crashes. A non-zero rc skips the later shots.
    int rc = QProcess::execute(QStringLiteral("import"), {"-window", "root", prefix + "-0.png"});
    form.OpenThumbDB(cache);
    settle(500);
    for (int page = 1; page <= 2 && rc == 0; ++page) {
        form.PageControl1->setCurrentIndex(page);
        settle(500);
        rc = QProcess::execute(QStringLiteral("import"),
                               {"-window", "root", prefix + "-" + QString::number(page) + ".png"});
    }
    // The file picker of "Eigene Miniaturansichten-Datenbank wählen", in Qt's German.
    if (rc == 0) {
        // Armed before Button1Click, because the picker is modal: the timer fires while it is
        // open, takes the shot and closes it so that the click can return.
        QTimer::singleShot(800, [&] {
            rc = QProcess::execute(QStringLiteral("import"), {"-window", "root", prefix + "-dialog.png"});
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        form.PageControl1->setCurrentIndex(0);
        form.Button1Click();
    }
    // "Alle Bilder speichern...", photographed half-way through (into a scratch folder).
    QTemporaryDir saveDir;
    // Installed after the picker shot, which needs the real dialog. From here on a request is
    // answered with the scratch folder.
    SetDialogHook([&](const TDialogRequest&) -> std::optional<QString> { return saveDir.path(); });
    bool saving = false;
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        if (saving || value < 50 || rc != 0)
            return;
        // Set before settle(), which processes events and may deliver further progress values.
        // With values 48, 53, 60 the shot is taken at 53 and 60 is ignored.
        saving = true;
        settle(500);
        rc = QProcess::execute(QStringLiteral("import"), {"-window", "root", prefix + "-saving.png"});
    });
    form.btnSaveAllClick(form.btnSaveAll);
    // The menu, dropped down from "Menü".
    form.PageControl1->setCurrentIndex(0);
    // popup() returns at once, unlike exec(), so the code below can wait, photograph and hide the
    // menu.
    form.pmMain->popup(form.btnMenu->mapToGlobal(QPoint(0, form.btnMenu->height())));
    settle(500);
    if (rc == 0)
        rc = QProcess::execute(QStringLiteral("import"), {"-window", "root", prefix + "-menu.png"});
    form.pmMain->hide();
    form.close();
    return rc == 0 ? 0 : 1;
}
