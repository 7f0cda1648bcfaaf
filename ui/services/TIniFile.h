// A small settings file in the Windows profile format: "[Section]" lines and
// "key=value" lines. Section and key names compare without regard to case; values are
// written as given. Every write goes to the file at once and keeps all other lines.
// The file is never created here: writing to a missing file fails.
#pragma once

#include <QString>
#include <QStringList>

namespace orv {

class TIniFile {
public:
    enum class TEncoding { Utf8, Utf8Bom, Utf16LeBom };

    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }
    bool Exists() const;

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Surrounding blanks of the value are dropped, and one pair of matching quotes
    // around it, as the profile API does.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal number with optional sign; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Sets the value and saves the whole file. False when the file does not exist or
    // cannot be written (the lines in memory are then left unchanged). A section, key or
    // value holding a line break (CR or LF) is refused the same way: it would add lines,
    // keys and sections of its own to the file.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    static bool HasLineBreak(const QString& text);

    // Re-reads the file from disk.
    void Reload();

    // Parses text as if it were the file (for in-memory use and tests).
    void SetText(const QString& text);
    QString Text() const;
    TEncoding Encoding() const { return FEncoding; }

private:
    struct TLocation {
        int sectionLine = -1; // -1: no such section
        int keyLine = -1;     // -1: no such key in the section
        int insertAt = -1;    // where a new key of that section goes
    };
    TLocation find(const QString& section, const QString& key) const;
    bool save(const QStringList& lines) const;

    QString FFileName;
    QStringList FLines;
    QString FEol = QStringLiteral("\r\n");
    TEncoding FEncoding = TEncoding::Utf8;
    bool FEndsWithEol = true;
};

} // namespace orv
