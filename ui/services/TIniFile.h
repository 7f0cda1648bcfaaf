// The settings file component for the Qt window: the profile file of the window layer
// (TProfileFile) with Qt's strings.
#pragma once

#include "IniFile.h"

#include <QString>

namespace orv {

class TIniFile {
public:
    using TEncoding = TProfileFile::TEncoding;

    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }
    bool Exists() const { return FFile.Exists(); }

    bool SectionExists(const QString& section) const { return FFile.SectionExists(section.toStdString()); }
    bool ValueExists(const QString& section, const QString& key) const {
        return FFile.ValueExists(section.toStdString(), key.toStdString());
    }
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const {
        return FFile.ReadInteger(section.toStdString(), key.toStdString(), def);
    }
    bool ReadBool(const QString& section, const QString& key, bool def) const {
        return FFile.ReadBool(section.toStdString(), key.toStdString(), def);
    }

    bool WriteString(const QString& section, const QString& key, const QString& value) {
        return FFile.WriteString(section.toStdString(), key.toStdString(), value.toStdString());
    }
    bool WriteInteger(const QString& section, const QString& key, int value) {
        return FFile.WriteInteger(section.toStdString(), key.toStdString(), value);
    }
    bool WriteBool(const QString& section, const QString& key, bool value) {
        return FFile.WriteBool(section.toStdString(), key.toStdString(), value);
    }

    static bool HasLineBreak(const QString& text) { return TProfileFile::HasLineBreak(text.toStdString()); }

    void Reload() { FFile.Reload(); }
    void SetText(const QString& text) { FFile.SetText(text.toStdString()); }
    QString Text() const { return QString::fromStdString(FFile.Text()); }
    TEncoding Encoding() const { return FFile.Encoding(); }

private:
    QString FFileName;
    TProfileFile FFile;
};

} // namespace orv
