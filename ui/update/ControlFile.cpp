#include "ControlFile.h"

#include <QSet>
#include <QStringList>

#include <openssl/evp.h>

#include <memory>

namespace orv {

bool VerifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            std::size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            std::size_t(message.size())) == 1;
}

std::optional<TVersion> ParseVersion(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    TVersion v{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p.isEmpty() || p.size() > 5)
            return std::nullopt;
        for (QChar c : p)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        const uint n = p.toUInt();
        if (n > 65535)
            return std::nullopt;
        v[std::size_t(i)] = n;
    }
    return v;
}

bool IsNewerVersion(const QString& offered, const QString& current) {
    const auto o = ParseVersion(offered);
    const auto c = ParseVersion(current);
    return o && c && *o > *c;
}

namespace {

// Windows opens the device, not a file, for these names with any extension ("NUL.txt").
bool isWindowsDeviceName(const QString& part) {
    const QString stem = part.section(u'.', 0, 0).toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                   QStringLiteral("NUL")};
    if (fixed.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
           stem[3] >= u'0' && stem[3] <= u'9';
}

} // namespace

bool IsSafeUpdateFileName(const QString& name) {
    if (name.isEmpty() || name.size() > 240)
        return false;
    // The installer's own helper files: an offered file by such a name would be
    // overwritten or removed by the install itself.
    for (const char* suffix : {UpdateStagingSuffix, UpdateBackupSuffix})
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return false;
    for (const QString& part : name.split(u'/')) {
        if (part.isEmpty() || part.startsWith(u'.') || part.startsWith(u' ') || part.endsWith(u' ') ||
            part.endsWith(u'.') || isWindowsDeviceName(part))
            return false;
        for (QChar c : part) {
            const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                            c == u'.' || c == u'_' || c == u'-' || c == u'+' || c == u' ';
            if (!ok)
                return false;
        }
    }
    return true;
}

namespace {

constexpr QByteArrayView SignatureKey = "Signature:";

// Value after "Key:" with one optional blank removed; the line's CR, if any, dropped.
QString valueOf(QByteArrayView line, qsizetype keyLen) {
    QByteArrayView v = line.sliced(keyLen);
    if (v.startsWith(' '))
        v = v.sliced(1);
    return QString::fromUtf8(v);
}

bool parseFileLine(const QString& value, TUpdateFile& f) {
    // "<size> <sha256 hex> <name>": the name is the rest of the line and may hold blanks
    const qsizetype s1 = value.indexOf(u' ');
    const qsizetype s2 = s1 < 0 ? -1 : value.indexOf(u' ', s1 + 1);
    if (s2 < 0)
        return false;
    const QStringList parts{value.left(s1), value.mid(s1 + 1, s2 - s1 - 1), value.mid(s2 + 1)};
    const QString& size = parts[0];
    if (size.isEmpty() || size.size() > 10)
        return false;
    for (QChar c : size)
        if (c < u'0' || c > u'9')
            return false;
    f.Size = size.toLongLong();
    if (f.Size > MaxUpdateFileSize)
        return false;
    const QString& hex = parts[1];
    if (hex.size() != 64)
        return false;
    for (QChar c : hex)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    f.Sha256 = QByteArray::fromHex(hex.toLatin1());
    f.Name = parts[2];
    return f.Sha256.size() == 32 && IsSafeUpdateFileName(f.Name);
}

} // namespace

TControlStatus ParseControlFile(const QByteArray& data, const QByteArray& publicKey, TControlInfo& info) {
    info = {};
    if (data.size() > MaxControlFileSize)
        return TControlStatus::Malformed;

    // The signature line is the last line: find where it starts.
    QByteArrayView all(data);
    while (all.endsWith('\n') || all.endsWith('\r'))
        all.chop(1);
    const qsizetype lastNl = all.lastIndexOf('\n');
    const qsizetype sigStart = lastNl + 1;
    QByteArrayView sigLine = all.sliced(sigStart);
    if (!sigLine.startsWith(SignatureKey) || sigStart == 0)
        return TControlStatus::Unsigned;
    QByteArrayView sigText = sigLine.sliced(SignatureKey.size()).trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(sigText.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return TControlStatus::BadSignature;
    const QByteArray message = data.left(sigStart);
    if (!VerifyEd25519(message, decoded.decoded, publicKey))
        return TControlStatus::BadSignature;

    // Signed: now read it.
    QList<QByteArrayView> lines;
    for (QByteArrayView rest(message); !rest.isEmpty();) {
        qsizetype nl = rest.indexOf('\n');
        QByteArrayView line = nl < 0 ? rest : rest.first(nl);
        rest = nl < 0 ? QByteArrayView() : rest.sliced(nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    if (lines.isEmpty() || lines.first() != QByteArrayView(ControlFileMagic))
        return TControlStatus::Malformed;

    QStringList whatsNew, license;
    bool haveVersion = false;
    QSet<QString> names; // case-insensitive: one name must not mean two files on Windows
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return TControlStatus::Malformed;
        const QByteArrayView key = line.first(colon);
        const QString value = valueOf(line, colon + 1);
        if (key == "Version") {
            if (haveVersion || !ParseVersion(value))
                return TControlStatus::Malformed;
            info.Version = value;
            haveVersion = true;
        } else if (key == "Date") {
            info.Date = value;
        } else if (key == "WhatsNew") {
            whatsNew.append(value);
        } else if (key == "License") {
            license.append(value);
        } else if (key == "File") {
            TUpdateFile f;
            if (!parseFileLine(value, f) || names.contains(f.Name.toLower()))
                return TControlStatus::Malformed;
            names.insert(f.Name.toLower());
            info.Files.append(f);
        }
        // Other keys are left for later versions of the program.
    }
    if (!haveVersion)
        return TControlStatus::Malformed;
    info.WhatsNew = whatsNew.join(u'\n');
    info.License = license.join(u'\n');
    return TControlStatus::Ok;
}

} // namespace orv
