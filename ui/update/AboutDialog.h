// The about box: program name, version details and the maker's notice and contact.
#pragma once

#include <QDialog>
#include <QString>

namespace orv {

// The about box's note where the package manager, not the program, brings updates.
inline const QString SUpdatesFromPackage = QStringLiteral("Aktualisierungen kommen über die Paketverwaltung.");

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* parent = nullptr);
    // Shows the box modally.
    int Execute() { return exec(); }
};

} // namespace orv
