// The program block: styles, the main window, the message loop.
#include "QtGerman.h"
#include "TStyleManager.h"
#include "UiPaths.h"
#include "UpdateActions.h"
#include "uMain.h"

#include "VLBaseUtils.h"

#include <QApplication>
#include <QFileInfo>

#include <optional>

int main(int argc, char** argv) {
    using namespace orv;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    // Ties the window to the installed desktop entry (its icon in task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("de.velmora.orvanta"));
    SetCommandLineArgs(argc, argv);
    // Copies of evidence a killed run left in its private folder go first.
    (void)WipeLeftoverCopies();
    SetBeepHook([] { QApplication::beep(); });
    LoadQtGermanTranslations(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());

    LoadThemeStyles(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    const QString styleIniFile = StyleIniFilePath(ToQString(GetRoamingAppDataDir()));
    ApplyStartupStyle(ReadStyleName(styleIniFile));

    // Started elevated for an update: the wizard alone, then the process ends; the
    // examiner's own process starts the new version.
    if (const std::optional<int> code = RunElevatedCommand())
        return *code;

    TFormMain FormMain;
    if (FormMain.IsSecondInstance())
        return 0; // the first instance has been asked to come forward
    FormMain.show();
    return QApplication::exec();
}
