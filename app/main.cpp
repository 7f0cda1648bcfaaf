// The program block: styles, the main window, the message loop.
#include "QtGerman.h"
#include "TStyleManager.h"
#include "UiPaths.h"
#include "uMain.h"

#include "VLBaseUtils.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv) {
    using namespace orv;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    SetCommandLineArgs(argc, argv);
    SetBeepHook([] { QApplication::beep(); });
    LoadQtGermanTranslations(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());

    LoadThemeStyles(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    const QString styleIniFile = StyleIniFilePath(ToQString(GetRoamingAppDataDir()));
    ApplyStartupStyle(ReadStyleName(styleIniFile));

    TFormMain FormMain;
    if (FormMain.IsSecondInstance())
        return 0; // the first instance has been asked to come forward
    FormMain.show();
    return QApplication::exec();
}
