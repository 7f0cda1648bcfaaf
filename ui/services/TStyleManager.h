// Visual styles: one built-in dark style plus style files ("*.vsf", our own text format,
// see docs/styles.md) registered at start. A style is Qt's Fusion look with a palette and
// a few named colours that the window reads (scButtonNormal, scToolBarGradientBase,
// scToolBarGradientEnd).
#pragma once

#include <QColor>
#include <QMap>
#include <QPalette>
#include <QString>
#include <QStringList>

#include "Styles.h"

#include <optional>
#include <vector>

namespace orv {

inline const QString BuiltInStyleName = QString::fromLatin1(styles::BuiltInName);

struct TVisualStyle {
    QString Name;
    QPalette Palette;
    bool Dark = false;
    QMap<QString, QColor> NamedColors; // keys compare without regard to case
    QString SourceFile;                // empty for the built-in style

    QColor Color(const QString& name) const;
};

class TStyleManager {
public:
    // Parses a style file; none when it is not a valid style file.
    static std::optional<TVisualStyle> ParseStyleFile(const QString& fileName);
    static bool IsValidStyle(const QString& fileName);
    // Registers the file's style. False when the file is invalid or its style name is
    // already registered (the built-in style included): the first one stays.
    static bool LoadFromFile(const QString& fileName);

    static QStringList StyleNames();
    static bool IsRegistered(const QString& name);
    // Applies the registered style of that name to the application; false if none.
    static bool TrySetStyle(const QString& name);
    // The style in force (the built-in one until another is set).
    static const TVisualStyle& ActiveStyle();

    // Forgets all registered styles but the built-in one (for tests).
    static void ResetForTesting();

    static TVisualStyle BuiltInStyle();

private:
    static std::vector<TVisualStyle>& registry();
    static int& activeIndex();
};

// Start-up steps of the program block.
// The style folders in the order they are read: "Themes" beside the executable (the
// portable layout), then "<exe folder>/../share/orvanta/Themes" (an installed program).
QStringList ThemeFolders(const QString& exeFolder);
// Registers every valid "*.vsf" file directly in those folders, each in listing order.
void LoadThemeStyles(const QString& exeFolder);
// The shared style settings file below the roaming application-data folder.
QString StyleIniFilePath(const QString& roamingAppDataDir);
// The style name the shared settings name (section "Settings", key "Style"), or the
// built-in style's name when the file or the value is missing.
QString ReadStyleName(const QString& styleIniFile);
// Sets the named style, else the built-in one. Returns the name now in force.
QString ApplyStartupStyle(const QString& styleName);

} // namespace orv
