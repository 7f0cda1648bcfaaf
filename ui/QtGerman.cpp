#include "QtGerman.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace orv {

QStringList QtTranslationFolders(const QString& exeFolder) {
    QStringList folders;
    if (!exeFolder.isEmpty()) {
        folders << QDir(exeFolder).absolutePath() << QDir(exeFolder).absoluteFilePath(QStringLiteral("translations"));
    }
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    folders.removeDuplicates();
    return folders;
}

QString LoadQtGermanTranslations(const QString& exeFolder) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return {};
    for (const QString& folder : QtTranslationFolders(exeFolder)) {
        // By file, not by locale: the texts are German whatever the system speaks, and
        // no other catalogue of a similar name stands in for it.
        const QString file = QDir(folder).filePath(QStringLiteral("qtbase_de.qm"));
        if (!QFileInfo(file).isFile())
            continue;
        auto* translator = new QTranslator(app);
        if (translator->load(file) && QCoreApplication::installTranslator(translator))
            return translator->filePath();
        delete translator;
    }
    return {};
}

} // namespace orv
