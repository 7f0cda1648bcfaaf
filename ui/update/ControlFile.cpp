/*
 * Translates between Qt's types and the standard ones of the control file reader. Arguments go in
 * as views or UTF-8 strings, the reader's functions do the parsing and signature checks, and the
 * results come back as Qt values.
 */
#include "ControlFile.h"

#include <string_view>

namespace orv {

namespace {

// Borrows the array's memory, so the array must outlive the view.
std::string_view view(const QByteArray& b) { return {b.constData(), std::size_t(b.size())}; }

// Copies by length, so zero bytes within a raw hash survive.
QByteArray bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

} // namespace

TControlInfo ToControlInfo(const TControlData& data) {
    TControlInfo info;
    info.Version = QString::fromStdString(data.Version);
    info.Date = QString::fromStdString(data.Date);
    info.WhatsNew = QString::fromStdString(data.WhatsNew);
    info.License = QString::fromStdString(data.License);
    for (const TUpdateFileEntry& f : data.Files)
        info.Files.append({QString::fromStdString(f.Name), f.Size, bytes(f.Sha256)});
    return info;
}

TControlStatus ParseControlFile(const QByteArray& data, const QByteArray& publicKey, TControlInfo& info) {
    TControlData parsed;
    const TControlStatus status = ParseControlData(view(data), view(publicKey), parsed);
    // Filled whatever the status is, so callers must look at the status before using info.
    info = ToControlInfo(parsed);
    return status;
}

bool VerifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
    return VerifyEd25519Signature(view(message), view(signature), view(publicKey));
}

std::optional<TVersion> ParseVersion(const QString& text) { return ParseVersionText(text.toStdString()); }

bool IsNewerVersion(const QString& offered, const QString& current) {
    return IsNewerVersionText(offered.toStdString(), current.toStdString());
}

bool IsSafeUpdateFileName(const QString& name) { return IsSafeUpdateName(name.toStdString()); }

} // namespace orv
