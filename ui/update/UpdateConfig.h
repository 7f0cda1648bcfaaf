// Settings of the update check, the help page and the about box, with compiled-in
// defaults (set at build time) that tests and embedders can replace.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace orv {

// Control-file paths on the update host: the first instance uses the first, any other
// window keeps the second (the address of the window's design).
inline constexpr char ControlPathFirstInstance[] = "/files/Orvanta/control.inf";
inline constexpr char ControlPathDesign[] = "/Orvanta/control.inf";

// The name under which the program identifies itself to the update server.
inline constexpr char UpdateAgent[] = "Velmora Orvanta";

struct TUpdateConfig {
    QString Host;         // scheme and authority, e.g. "https://www.velmora.de"
    QString HelpUrl;      // online help page
    QByteArray PublicKey; // raw 32-byte Ed25519 key that signs the control file
    QString LegalNotice;
    QString Contact;
    // Trust anchors added to the system's for this program's HTTPS requests only; empty in
    // the program (tests add the throw-away certificate of their local server).
    QList<QSslCertificate> ExtraCaCertificates;
    int TransferTimeoutMs = 30000; // without any progress
    // The whole fetch of the control file, however the bytes trickle in.
    int ControlFetchDeadlineMs = 60000;
    // False where the package manager updates the program: no check, download or
    // install, the menu entry stays off and the about box says where updates come from.
    bool SelfUpdate = true;

    QUrl ControlUrl(const char* path) const { return QUrl(Host + QLatin1String(path)); }
};

// The compiled-in defaults.
TUpdateConfig DefaultUpdateConfig();

// The settings in force; starts as the defaults.
const TUpdateConfig& UpdateConfig();
void SetUpdateConfig(TUpdateConfig config);

// Version details of this build (the executable's version resource on Windows).
struct TVersionInfo {
    QString FileVersion; // "1.1.10.1111"
    QString ProductVersion;
    QString FileDescription;
    QString ProductName;
    QString InternalName;
    QString CompanyName;
    QString LegalCopyright;
    QString LegalTrademarks;
};
const TVersionInfo& VersionInfo();

} // namespace orv
