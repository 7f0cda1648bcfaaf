// The about box: program name, version details and the maker's notice and contact.
#pragma once

#include <QDialog>

namespace orv {

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* parent = nullptr);
    // Shows the box modally.
    int Execute() { return exec(); }
};

} // namespace orv
