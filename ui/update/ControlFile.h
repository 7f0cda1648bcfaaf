// The update control file: what the server offers, signed with Ed25519.
// Format and signing steps: docs/update.md.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace orv {

inline constexpr char ControlFileMagic[] = "Orvanta-Update: 1";
inline constexpr qsizetype MaxControlFileSize = 1024 * 1024;
inline constexpr qint64 MaxUpdateFileSize = qint64(1) << 31;

struct TUpdateFile {
    QString Name; // relative path below the program folder, '/' separated
    qint64 Size = 0;
    QByteArray Sha256; // 32 raw bytes
};

struct TControlInfo {
    QString Version;  // as written, e.g. "1.1.11.1200"
    QString Date;     // optional, dd/mm/yyyy
    QString WhatsNew; // lines joined with '\n'
    QString License;  // empty: no licence to accept
    QList<TUpdateFile> Files;
};

enum class TControlStatus {
    Ok,
    Unsigned,     // no signature line, or not the last line
    BadSignature, // signature does not verify with the configured key
    Malformed,    // signed, but not a control file we understand
};

// Checks the signature over every byte before the signature line, then parses.
// Nothing of an unverified file is interpreted beyond finding that line.
TControlStatus ParseControlFile(const QByteArray& data, const QByteArray& publicKey, TControlInfo& info);

// Ed25519 over message; false for keys or signatures of the wrong length.
bool VerifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

// "a.b.c.d" with one to four parts of 0..65535; missing parts count as 0.
using TVersion = std::array<quint32, 4>;
std::optional<TVersion> ParseVersion(const QString& text);

// True only when offered parses and is strictly newer than current.
bool IsNewerVersion(const QString& offered, const QString& current);

// Suffixes of the installer's own files beside a target: the staged new file and the
// kept old one.
inline constexpr char UpdateStagingSuffix[] = ".orvnew";
inline constexpr char UpdateBackupSuffix[] = ".orvold";

// A relative path of plain components (letters, digits, blank, '.', '_', '-', '+'), none
// empty, none starting with '.' or a blank or ending in '.' or a blank (Windows would drop
// those), none a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with any
// extension), and not ending in the installer's own suffixes, so it can only name a file
// of its own inside the target folder.
bool IsSafeUpdateFileName(const QString& name);

} // namespace orv
