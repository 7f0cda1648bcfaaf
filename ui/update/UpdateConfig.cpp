/*
 * Turns build-time macros into the replaceable update settings and a fixed version record. Both
 * are built on first use, so there is no dependence on the order in which static objects are
 * initialised. The settings are one shared object, and a reference obtained from UpdateConfig
 * shows later replacements.
 */
#include "UpdateConfig.h"

#include "OrvantaVersion.h"

namespace orv {

TUpdateConfig DefaultUpdateConfig() {
    TUpdateConfig c;
    c.Host = QStringLiteral(ORVANTA_UPDATE_HOST);
    c.HelpUrl = QStringLiteral(ORVANTA_HELP_URL);
    c.PublicKey = QByteArray::fromBase64(QByteArrayLiteral(ORVANTA_UPDATE_PUBLIC_KEY));
    c.LegalNotice = QString::fromUtf8(ORVANTA_LEGAL_NOTICE);
    c.Contact = QStringLiteral(ORVANTA_CONTACT);
    c.SelfUpdate = ORVANTA_SELF_UPDATE != 0;
    return c;
}

namespace {
TUpdateConfig& current() {
    static TUpdateConfig c = DefaultUpdateConfig();
    return c;
}
} // namespace

const TUpdateConfig& UpdateConfig() { return current(); }
// Replaces every field. To change just one, start from a copy of UpdateConfig().
void SetUpdateConfig(TUpdateConfig config) { current() = std::move(config); }

const TVersionInfo& VersionInfo() {
    // Filled by position, so the order must match the fields of TVersionInfo.
    static const TVersionInfo v{
        QStringLiteral(ORVANTA_VERSION),
        QStringLiteral(ORVANTA_VERSION),
        QString::fromUtf8("Forensische Untersuchung der Miniaturansichten in Windows"),
        QStringLiteral("Orvanta (Velmora Corvex Modul)"),
        QStringLiteral("Orvanta"),
        QString::fromUtf8(ORVANTA_COMPANY),
        QString::fromUtf8(ORVANTA_LEGAL_NOTICE),
        QString::fromUtf8(ORVANTA_TRADEMARK),
    };
    return v;
}

} // namespace orv
