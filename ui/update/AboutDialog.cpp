/*
 * Builds a modal box of fixed size from the program's version details and the update
 * configuration. The constructor does all the work, reading both sources once: a heading, a form
 * of labelled values, then the OK button. Execute merely runs the finished dialog. The widgets
 * belong to the dialog through Qt's parent ownership, so nothing is deleted by hand.
 */
#include "AboutDialog.h"

#include "UpdateConfig.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace orv {

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LMDAboutDlg1"));
    setWindowTitle(QStringLiteral("Orvanta"));
    const TVersionInfo& v = VersionInfo();
    const TUpdateConfig& cfg = UpdateConfig();

    auto* lay = new QVBoxLayout(this);
    auto* name = new QLabel(QStringLiteral("Velmora Orvanta"), this);
    name->setObjectName(QStringLiteral("appName"));
    QFont big = name->font();
    // Relative to the inherited font, so a 10 point default gives a 16 point heading.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    lay->addWidget(name);

    auto* form = new QFormLayout;
    // Adds one row and returns its value label, so a caller can go on to set word wrap or link
    // handling.
    auto add = [&](const QString& label, const QString& value, const char* objectName) {
        auto* l = new QLabel(value, this);
        l->setObjectName(QLatin1String(objectName));
        l->setTextInteractionFlags(Qt::TextBrowserInteraction);
        form->addRow(label, l);
        return l;
    };
    add(QStringLiteral("Version:"), v.FileVersion, "fileVersion");
    add(QStringLiteral("Produktversion:"), v.ProductVersion, "productVersion");
    add(QStringLiteral("Beschreibung:"), v.FileDescription, "fileDescription");
    add(QStringLiteral("Produkt:"), v.ProductName, "productName");
    add(QStringLiteral("Interner Name:"), v.InternalName, "internalName");
    add(QStringLiteral("Hersteller:"), v.CompanyName, "companyName");
    add(QStringLiteral("Marken:"), v.LegalTrademarks, "trademarks");
    add(QStringLiteral("Rechtliches:"), cfg.LegalNotice, "legalNotice")->setWordWrap(true);
    // Starts empty because the text needs markup, which is put in after the label is switched to
    // rich text.
    QLabel* contact = add(QStringLiteral("Kontakt:"), QString(), "contact");
    contact->setTextFormat(Qt::RichText);
    contact->setOpenExternalLinks(true);
    // Escaped because it goes into markup: an & becomes &amp;amp; first. The single arg call fills
    // both places of %1.
    const QString mail = cfg.Contact.toHtmlEscaped();
    contact->setText(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(mail));
    if (!cfg.SelfUpdate)
        add(QStringLiteral("Aktualisierung:"), SUpdatesFromPackage, "updates")->setWordWrap(true);
    lay->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lay->addWidget(buttons);
    // Must come after the last widget, as the size hint counts what is in the layout. The width is
    // at least 420; the height is whatever the content needs.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

} // namespace orv
