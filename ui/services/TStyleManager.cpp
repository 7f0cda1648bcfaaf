#include "TStyleManager.h"

#include "Styles.h"
#include "UiPaths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QStyleFactory>

#include <array>

namespace orv {

namespace {

struct TRoleName {
    const char* name;
    QPalette::ColorRole role;
};

// The layer's palette roles as Qt's.
constexpr std::array<TRoleName, 17> RoleNames{{
    {"Window", QPalette::Window},
    {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"AlternateBase", QPalette::AlternateBase},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},
    {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText},
    {"ToolTipBase", QPalette::ToolTipBase},
    {"ToolTipText", QPalette::ToolTipText},
    {"PlaceholderText", QPalette::PlaceholderText},
    {"Link", QPalette::Link},
    {"BrightText", QPalette::BrightText},
    {"Light", QPalette::Light},
    {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},
}};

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

// A style of the layer as Qt's palette: the roles a file may leave out are derived.
TVisualStyle fromSheet(const TStyleSheet& sheet) {
    TVisualStyle s;
    s.Name = QString::fromStdString(sheet.Name);
    s.Dark = sheet.Dark;
    if (!sheet.SourceFile.empty())
        s.SourceFile = QFileInfo(ToQString(sheet.SourceFile)).absoluteFilePath();
    QPalette p;
    QStringList given;
    for (const auto& r : RoleNames) {
        if (const std::optional<TRgba> c = sheet.Role(r.name)) {
            p.setColor(r.role, QColor::fromRgba(*c));
            given << QString::fromLatin1(r.name);
        }
    }
    completePalette(p, given, s.Dark);
    s.Palette = p;
    for (const auto& [name, c] : sheet.NamedColors)
        s.NamedColors.insert(QString::fromStdString(name), QColor::fromRgba(c));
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
    static const TVisualStyle s = fromSheet(BuiltInStyleSheet());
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
    const std::optional<TStyleSheet> sheet = orv::ParseStyleFile(ToPath(fileName));
    if (!sheet)
        return std::nullopt;
    return fromSheet(*sheet);
}

bool TStyleManager::IsValidStyle(const QString& fileName) { return ParseStyleFile(fileName).has_value(); }

// Which styles count is the layer's; Qt's palettes stand beside them in the same order.
static TStyleRegistry& sheets() {
    static TStyleRegistry known;
    return known;
}

bool TStyleManager::LoadFromFile(const QString& fileName) {
    std::optional<TStyleSheet> sheet = orv::ParseStyleFile(ToPath(fileName));
    if (!sheet)
        return false;
    TVisualStyle style = fromSheet(*sheet);
    if (!sheets().Register(std::move(*sheet)))
        return false;
    registry().push_back(std::move(style));
    return true;
}

QStringList TStyleManager::StyleNames() {
    QStringList names;
    for (const auto& s : registry())
        names << s.Name;
    return names;
}

bool TStyleManager::IsRegistered(const QString& name) { return sheets().Find(name.toStdString()) != nullptr; }

bool TStyleManager::TrySetStyle(const QString& name) {
    auto& styles = registry();
    const TStyleSheet* found = sheets().Find(name.toStdString());
    for (int i = 0; found && i < int(styles.size()); ++i) {
        if (&sheets().Styles()[std::size_t(i)] != found)
            continue;
        activeIndex() = i;
        if (qApp) {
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
    sheets() = TStyleRegistry();
    registry().resize(1);
    activeIndex() = 0;
}

QStringList ThemeFolders(const QString& exeFolder) {
    QStringList folders;
    for (const std::filesystem::path& f : styles::ThemeFolders(ToPath(exeFolder)))
        folders << QDir::cleanPath(ToQString(f));
    return folders;
}

void LoadThemeStyles(const QString& exeFolder) {
    // The first registration of a name stays, so the portable folder wins over the installed one.
    for (const std::filesystem::path& folder : styles::ThemeFolders(ToPath(exeFolder)))
        for (const std::filesystem::path& file : styles::ThemeFiles(folder))
            TStyleManager::LoadFromFile(ToQString(file));
}

QString StyleIniFilePath(const QString& roamingAppDataDir) {
    return QDir::toNativeSeparators(ToQString(styles::IniFilePath(ToPath(roamingAppDataDir))));
}

QString ReadStyleName(const QString& styleIniFile) {
    return QString::fromStdString(styles::ReadName(ToPath(styleIniFile)));
}

QString ApplyStartupStyle(const QString& styleName) {
    if (!TStyleManager::TrySetStyle(styleName))
        TStyleManager::TrySetStyle(BuiltInStyleName);
    // Returns the name as registered, which can differ from styleName in case, or entirely after
    // the fallback.
    return TStyleManager::ActiveStyle().Name;
}

} // namespace orv
