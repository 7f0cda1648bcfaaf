/*
 * Reads visual styles from text files, keeps them in one process-wide list and puts the chosen one
 * on the application. A file is parsed completely before it enters the list, so a rejected file
 * leaves nothing behind. The list and the index of the active style are shared by the static
 * methods, with the built-in style at index 0 as the fallback. LoadThemeStyles has to run before
 * ApplyStartupStyle, or a style that comes from a file is not found.
 */
#include "TStyleManager.h"

#include "TIniFile.h"
#include "UiPaths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QStyleFactory>

#include <array>

namespace orv {

namespace {

constexpr qint64 MaxStyleFileSize = 256 * 1024; // style files are a few hundred bytes
const QString HeaderSection = QStringLiteral("Orvanta Style");
const QString PaletteSection = QStringLiteral("Palette");
const QString ColorsSection = QStringLiteral("Colors");

// The name serves twice: as the key in the palette section and as the entry in the list of given
// roles that completePalette checks.
struct TRoleName {
    const char* name;
    QPalette::ColorRole role;
    bool required;
};

constexpr std::array<TRoleName, 17> RoleNames{{
    {"Window", QPalette::Window, true},
    {"WindowText", QPalette::WindowText, true},
    {"Base", QPalette::Base, true},
    {"AlternateBase", QPalette::AlternateBase, false},
    {"Text", QPalette::Text, true},
    {"Button", QPalette::Button, true},
    {"ButtonText", QPalette::ButtonText, true},
    {"Highlight", QPalette::Highlight, true},
    {"HighlightedText", QPalette::HighlightedText, true},
    {"ToolTipBase", QPalette::ToolTipBase, false},
    {"ToolTipText", QPalette::ToolTipText, false},
    {"PlaceholderText", QPalette::PlaceholderText, false},
    {"Link", QPalette::Link, false},
    {"BrightText", QPalette::BrightText, false},
    {"Light", QPalette::Light, false},
    {"Mid", QPalette::Mid, false},
    {"Dark", QPalette::Dark, false},
}};

const std::array<QString, 3> RequiredNamedColors{
    QStringLiteral("scButtonNormal"), QStringLiteral("scToolBarGradientBase"), QStringLiteral("scToolBarGradientEnd")};

// "#RRGGBB" or "#AARRGGBB" only: the format stays the same on every Qt version.
std::optional<QColor> parseColor(const QString& text) {
    const QString t = text.trimmed();
    if (!(t.size() == 7 || t.size() == 9) || !t.startsWith(u'#'))
        return std::nullopt;
    bool ok = false;
    const uint v = t.mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Six digits carry no alpha, so it is set to opaque: "#0078D7" becomes FF0078D7. With eight
    // digits the first pair is the alpha, so "#800078D7" keeps 80.
    return t.size() == 7 ? QColor::fromRgb(QRgb(0xFF000000u | v)) : QColor::fromRgba(QRgb(v));
}

// Moves each channel from a (t = 0) towards b (t = 1); the result is opaque whatever alpha the
// inputs have. From 1F to F0 with t = 0.05, a channel goes from 31 to about 41.
QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Roles a file may leave out are derived from the ones it must give.
void completePalette(QPalette& p, const QStringList& given, bool dark) {
    auto has = [&](const char* n) { return given.contains(QString::fromLatin1(n)); };
    const QColor window = p.color(QPalette::Window);
    const QColor button = p.color(QPalette::Button);
    const QColor text = p.color(QPalette::Text);
    if (!has("AlternateBase"))
        p.setColor(QPalette::AlternateBase, blend(p.color(QPalette::Base), text, 0.05));
    if (!has("ToolTipBase"))
        p.setColor(QPalette::ToolTipBase, p.color(QPalette::Base));
    if (!has("ToolTipText"))
        p.setColor(QPalette::ToolTipText, text);
    if (!has("PlaceholderText"))
        p.setColor(QPalette::PlaceholderText, blend(p.color(QPalette::Base), text, 0.5));
    if (!has("Link"))
        p.setColor(QPalette::Link, p.color(QPalette::Highlight));
    if (!has("BrightText"))
        p.setColor(QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::red));
    // The factors are percentages of brightness. The built-in dark style's button grey of 60 gives
    // Light 90 (150), Mid 50 (120) and Dark about 37 (160).
    if (!has("Light"))
        p.setColor(QPalette::Light, button.lighter(dark ? 150 : 120));
    if (!has("Mid"))
        p.setColor(QPalette::Mid, button.darker(dark ? 120 : 130));
    if (!has("Dark"))
        p.setColor(QPalette::Dark, button.darker(dark ? 160 : 200));
    // Midlight and Shadow have no key in a style file, so they are set without asking. Midlight
    // needs the final Light and must come after it: 60 and 90 give 75.
    p.setColor(QPalette::Midlight, blend(button, p.color(QPalette::Light), 0.5));
    p.setColor(QPalette::Shadow, dark ? QColor(0, 0, 0) : window.darker(300));
    const QColor disabledText = blend(window, p.color(QPalette::WindowText), 0.45);
    // The calls without a group set a role for all groups, so these overrides for the disabled
    // group have to come after them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Light, p.color(QPalette::Window));
}

TVisualStyle makeBuiltIn() {
    TVisualStyle s;
    s.Name = BuiltInStyleName;
    s.Dark = true;
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::Base, QColor(0x1F, 0x1F, 0x1F));
    p.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::Button, QColor(0x3C, 0x3C, 0x3C));
    p.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xD7));
    p.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::Link, QColor(0x4C, 0xA6, 0xFF));
    // Link is optional but set above. If it were not listed here, completePalette would replace it
    // with the Highlight colour.
    QStringList given{QStringLiteral("Link")};
    for (const auto& r : RoleNames)
        if (r.required)
            given << QString::fromLatin1(r.name);
    completePalette(p, given, true);
    s.Palette = p;
    s.NamedColors.insert(QStringLiteral("scButtonNormal"), QColor(0x3C, 0x3C, 0x3C));
    s.NamedColors.insert(QStringLiteral("scToolBarGradientBase"), QColor(0x2B, 0x2B, 0x2B));
    s.NamedColors.insert(QStringLiteral("scToolBarGradientEnd"), QColor(0x20, 0x20, 0x20));
    return s;
}

} // namespace

// QMap's own lookup is case-sensitive, hence the scan. An unknown name gives an invalid QColor.
QColor TVisualStyle::Color(const QString& name) const {
    for (auto it = NamedColors.cbegin(); it != NamedColors.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

TVisualStyle TStyleManager::BuiltInStyle() {
    static const TVisualStyle s = makeBuiltIn();
    return s;
}

// The built-in style is the first element from the first call on, and later styles are appended.
// Appending can move the elements, so a reference into the list must not be kept across a
// registration.
std::vector<TVisualStyle>& TStyleManager::registry() {
    static std::vector<TVisualStyle> styles{BuiltInStyle()};
    return styles;
}

int& TStyleManager::activeIndex() {
    static int index = 0;
    return index;
}

std::optional<TVisualStyle> TStyleManager::ParseStyleFile(const QString& fileName) {
    const QFileInfo fi(fileName);
    // The size is checked before the file is opened for parsing, so a huge file is not read.
    if (!fi.isFile() || fi.size() > MaxStyleFileSize)
        return std::nullopt;
    const TIniFile ini(fileName);
    if (ini.ReadString(HeaderSection, QStringLiteral("Format"), {}) != QStringLiteral("1"))
        return std::nullopt;
    TVisualStyle s;
    s.Name = ini.ReadString(HeaderSection, QStringLiteral("Name"), {});
    if (s.Name.isEmpty())
        return std::nullopt;
    s.Dark = ini.ReadBool(HeaderSection, QStringLiteral("Dark"), false);
    s.SourceFile = fi.absoluteFilePath();

    QPalette p;
    QStringList given;
    for (const auto& r : RoleNames) {
        const QString key = QString::fromLatin1(r.name);
        // Only an absent optional key is left for completePalette to derive. A key that is present
        // but holds a malformed colour rejects the whole file, even for an optional role.
        if (!ini.ValueExists(PaletteSection, key)) {
            if (r.required)
                return std::nullopt;
            continue;
        }
        const auto c = parseColor(ini.ReadString(PaletteSection, key, {}));
        if (!c)
            return std::nullopt;
        p.setColor(r.role, *c);
        given << key;
    }
    completePalette(p, given, s.Dark);
    s.Palette = p;
    // Nothing is derived for these three: one that does not parse rejects the file. Other entries
    // of the section are not taken over.
    for (const QString& name : RequiredNamedColors) {
        const auto c = parseColor(ini.ReadString(ColorsSection, name, {}));
        if (!c)
            return std::nullopt;
        s.NamedColors.insert(name, *c);
    }
    return s;
}

bool TStyleManager::IsValidStyle(const QString& fileName) { return ParseStyleFile(fileName).has_value(); }

bool TStyleManager::LoadFromFile(const QString& fileName) {
    auto s = ParseStyleFile(fileName);
    // The validity test must come first, since the name can be read only from a parsed style.
    if (!s || IsRegistered(s->Name))
        return false;
    registry().push_back(std::move(*s));
    return true;
}

QStringList TStyleManager::StyleNames() {
    QStringList names;
    for (const auto& s : registry())
        names << s.Name;
    return names;
}

bool TStyleManager::IsRegistered(const QString& name) {
    for (const auto& s : registry())
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TStyleManager::TrySetStyle(const QString& name) {
    auto& styles = registry();
    for (int i = 0; i < int(styles.size()); ++i) {
        if (styles[i].Name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The index is set even when no application object exists; then only ActiveStyle changes
        // and nothing is drawn differently.
        activeIndex() = i;
        if (qApp) {
            // QApplication takes ownership of the style object. The palette follows it so that the
            // registered colours apply on top of Fusion, and it is set even if Fusion cannot be
            // created.
            if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
                QApplication::setStyle(fusion);
            QApplication::setPalette(styles[i].Palette);
        }
        return true;
    }
    return false;
}

const TVisualStyle& TStyleManager::ActiveStyle() { return registry().at(activeIndex()); }

void TStyleManager::ResetForTesting() {
    // Index 0 is the built-in style. The active index must go back with the list, or ActiveStyle
    // could ask for an element that is gone. The application's palette stays as it is.
    registry().resize(1);
    activeIndex() = 0;
}

QStringList ThemeFolders(const QString& exeFolder) {
    const QString exe = IncludeTrailingPathDelimiter(exeFolder);
    // cleanPath resolves the "..": an executable folder /opt/app/bin gives
    // /opt/app/share/orvanta/Themes.
    return {exe + QStringLiteral("Themes"), QDir::cleanPath(exe + QStringLiteral("../share/orvanta/Themes"))};
}

void LoadThemeStyles(const QString& exeFolder) {
    // The first registration of a name stays, so the portable folder wins over the installed one.
    for (const QString& folder : ThemeFolders(exeFolder)) {
        const QDir themes(folder);
        if (!themes.exists())
            continue;
        // Sorting by name makes the winner predictable when two files in one folder carry the same
        // style name: a.vsf is registered before B.vsf.
        const QStringList files =
            themes.entryList({QStringLiteral("*.vsf")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
        for (const QString& f : files)
            TStyleManager::LoadFromFile(themes.filePath(f));
    }
}

QString StyleIniFilePath(const QString& roamingAppDataDir) {
    // An empty folder is replaced by the path delimiter, so the result starts at the root instead
    // of being relative to the working folder.
    return IncludeTrailingPathDelimiter(roamingAppDataDir.isEmpty() ? QString(PathDelim) : roamingAppDataDir) +
           QStringLiteral("VLCorvex8") + PathDelim + QStringLiteral("Corvex.ini");
}

// The name is returned unchecked and may belong to no registered style; ApplyStartupStyle deals
// with that.
QString ReadStyleName(const QString& styleIniFile) {
    if (!QFileInfo(styleIniFile).isFile())
        return BuiltInStyleName;
    const TIniFile ini(styleIniFile);
    return ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Style"), BuiltInStyleName);
}

QString ApplyStartupStyle(const QString& styleName) {
    if (!TStyleManager::TrySetStyle(styleName))
        TStyleManager::TrySetStyle(BuiltInStyleName);
    // Returns the name as registered, which can differ from styleName in case, or entirely after
    // the fallback.
    return TStyleManager::ActiveStyle().Name;
}

} // namespace orv
