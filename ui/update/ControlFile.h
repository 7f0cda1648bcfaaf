// The update control file in Qt's types, over the window layer's reading of it
// (UpdateControl.h): what the server offers, signed with Ed25519.
// Format and signing steps: docs/update.md.
#pragma once

#include "UpdateControl.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orv {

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

// The layer's reading in Qt's types.
TControlInfo ToControlInfo(const TControlData& data);

// Checks the signature over every byte before the signature line, then parses.
// Nothing of an unverified file is interpreted beyond finding that line.
TControlStatus ParseControlFile(const QByteArray& data, const QByteArray& publicKey, TControlInfo& info);

// Ed25519 over message; false for keys or signatures of the wrong length.
bool VerifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

std::optional<TVersion> ParseVersion(const QString& text);
// True only when offered parses and is strictly newer than current.
bool IsNewerVersion(const QString& offered, const QString& current);

// See IsSafeUpdateName.
bool IsSafeUpdateFileName(const QString& name);

} // namespace orv
