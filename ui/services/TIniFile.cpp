/*
 * Holds a settings file as a list of lines and answers each lookup by scanning that list, so
 * comments, blank lines and unknown text survive a save. Loading detects the encoding and line
 * ending, and saving uses both again. Reads and writes share one search, which returns line
 * indexes that are valid only until the list changes. A write edits a copy of the lines last
 * loaded or written, saves it whole, and adopts it only once the file is in place. The integer and
 * boolean calls are built on the string ones.
 */
#include "TIniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace orv {

namespace {

bool isSectionLine(const QString& trimmed) { return trimmed.startsWith(u'['); }

// Text after the closing bracket is ignored: "[Main] x" has its bracket at 5, so mid(1, 4) gives
// "Main". Without a closing bracket the rest of the line is the name.
QString sectionName(const QString& trimmed) {
    const qsizetype close = trimmed.indexOf(u']');
    return (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
}

// Key part of a "key=value" line, or a null string for other lines.
QString keyOf(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || isSectionLine(trimmed))
        return {};
    // The first '=' splits the line, so a value may itself contain '='.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return {};
    return line.left(eq).trimmed();
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) { Reload(); }

bool TIniFile::Exists() const {
    const QFileInfo fi(FFileName);
    return fi.exists() && fi.isFile();
}

void TIniFile::Reload() {
    // Cleared before the open, so a file that has gone missing leaves no stale lines behind.
    FLines.clear();
    FEncoding = TEncoding::Utf8;
    QFile f(FFileName);
    if (FFileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray raw = f.readAll();
    QString text;
    if (raw.startsWith("\xFF\xFE")) {
        FEncoding = TEncoding::Utf16LeBom;
        QStringDecoder dec(QStringConverter::Utf16LE);
        text = dec(raw.mid(2));
    } else if (raw.startsWith("\xEF\xBB\xBF")) {
        FEncoding = TEncoding::Utf8Bom;
        QStringDecoder dec(QStringConverter::Utf8);
        text = dec(raw.mid(3));
    } else {
        QStringDecoder dec(QStringConverter::Utf8);
        text = dec(raw);
        if (dec.hasError()) {
            // An old 8-bit file: read it as Latin-1 so no byte is lost; it is saved as UTF-8.
            QStringDecoder latin(QStringConverter::Latin1);
            text = latin(raw);
        }
    }
    SetText(text);
}

void TIniFile::SetText(const QString& text) {
    // One CRLF anywhere makes the whole file CRLF on the next save; text without any line break
    // gets CRLF too.
    FEol =
        text.contains(QStringLiteral("\r\n")) || !text.contains(u'\n') ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FEndsWithEol = t.isEmpty() || t.endsWith(u'\n');
    FLines = t.split(u'\n');
    // Splitting "a=1\n" gives "a=1" and an empty piece; that piece is not a line and would
    // otherwise add a blank one at each save.
    if (t.endsWith(u'\n') || t.isEmpty())
        FLines.removeLast();
}

QString TIniFile::Text() const {
    QString out = FLines.join(FEol);
    if (!FLines.isEmpty() && FEndsWithEol)
        out += FEol;
    return out;
}

TIniFile::TLocation TIniFile::find(const QString& section, const QString& key) const {
    TLocation loc;
    bool inSection = false;
    for (int i = 0; i < FLines.size(); ++i) {
        const QString trimmed = FLines[i].trimmed();
        if (isSectionLine(trimmed)) {
            if (inSection)
                break; // the first section of that name is the one that counts
            if (sameName(sectionName(trimmed), section)) {
                inSection = true;
                loc.sectionLine = i;
                loc.insertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        const QString k = keyOf(FLines[i]);
        if (!k.isNull()) {
            loc.insertAt = i + 1;
            // Of duplicate keys, the first one counts.
            if (loc.keyLine < 0 && sameName(k, key))
                loc.keyLine = i;
        }
    }
    return loc;
}

bool TIniFile::SectionExists(const QString& section) const { return find(section, {}).sectionLine >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const { return find(section, key).keyLine >= 0; }

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const TLocation loc = find(section, key);
    if (loc.keyLine < 0)
        return def;
    const QString& line = FLines[loc.keyLine];
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    // Blanks inside the quotes survive because trimming came first. The size check keeps a lone
    // quote from matching itself.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const QString s = ReadString(section, key, {});
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    // A missing key, non-numeric text and a number beyond int range all end here as def.
    return ok ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    // Any nonzero number is true; a word such as "yes" is no number and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::HasLineBreak(const QString& text) { return text.contains(u'\r') || text.contains(u'\n'); }

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // The existence check comes first because saving would otherwise create the file.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || !Exists())
        return false;
    QStringList lines = FLines;
    const TLocation loc = find(section, key);
    if (loc.keyLine >= 0) {
        const QString& old = lines[loc.keyLine];
        // Keeps the key's spelling from the file but drops blanks around it: "  Key = 1" set to 2
        // becomes "Key=2".
        lines[loc.keyLine] = old.left(old.indexOf(u'=')).trimmed() + u'=' + value;
    } else if (loc.sectionLine >= 0) {
        lines.insert(loc.insertAt, key + u'=' + value);
    } else {
        lines.append(u'[' + section + u']');
        lines.append(key + u'=' + value);
    }
    if (!save(lines))
        return false;
    FLines = lines;
    // Matches what save wrote, which ends the last line even if the loaded text did not.
    FEndsWithEol = true;
    return true;
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteInteger(section, key, value ? 1 : 0);
}

bool TIniFile::save(const QStringList& lines) const {
    QString text = lines.join(FEol);
    if (!lines.isEmpty())
        text += FEol;
    QByteArray raw;
    switch (FEncoding) {
    case TEncoding::Utf16LeBom: {
        QStringEncoder enc(QStringConverter::Utf16LE);
        // The encoder emits no byte order mark by default, so it is put in front by hand; Reload
        // needs it to recognise the encoding.
        raw = QByteArray("\xFF\xFE", 2) + QByteArray(enc(text));
        break;
    }
    case TEncoding::Utf8Bom: raw = QByteArray("\xEF\xBB\xBF") + text.toUtf8(); break;
    case TEncoding::Utf8: raw = text.toUtf8(); break;
    }
    // Written beside the file and renamed over it, so a failed write never leaves a
    // half-written settings file; where no file can be made beside it, write in place.
    QSaveFile f(FFileName);
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // flush() is asked on its own: commit() ignores a failing flush of the last bytes
    // (a full disk, a size limit) and would put a cut-off file in place of the old one.
    if (f.write(raw) != raw.size() || !f.flush()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace orv
