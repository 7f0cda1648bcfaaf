// Qt's own texts in German (file and folder pickers, the line edit's context menu, the
// standard buttons), whatever the locale: the window speaks German throughout.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace orv {

// Folders that may hold qtbase_de.qm, in the order they are tried: beside the
// executable and its "translations" folder (a portable copy brings its own), then
// where Qt's translations are installed.
QStringList QtTranslationFolders(const QString& exeFolder);

// Loads qtbase_de.qm from the first folder that has it and installs it into the
// application. Returns the file loaded, or an empty text when none was found (Qt's
// texts then stay English).
QString LoadQtGermanTranslations(const QString& exeFolder);

} // namespace orv
