// A small settings file in the Windows profile format: "[Section]" lines and
// "key=value" lines. Section and key names compare without regard to case; values are
// written as given. Every write goes to the file at once and keeps all other lines.
// The file is never created here: writing to a missing file fails. Texts are UTF-8;
// the file keeps the encoding it was found in (UTF-8, UTF-8 with BOM, UTF-16LE with BOM).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TProfileFile {
public:
    enum class TEncoding { Utf8, Utf8Bom, Utf16LeBom };

    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit TProfileFile(std::filesystem::path fileName);

    const std::filesystem::path& FileName() const { return FFileName; }
    bool Exists() const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Surrounding blanks of the value are dropped, and one pair of matching quotes
    // around it, as the profile API does.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // The same, or none when the key is absent.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
    // Decimal number with optional sign; anything else gives def.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Sets the value and saves the whole file. False when the file does not exist or
    // cannot be written (the lines in memory are then left unchanged). A section, key or
    // value holding a line break (CR or LF) is refused the same way: it would add lines,
    // keys and sections of its own to the file.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);

    static bool HasLineBreak(std::string_view text);

    // Re-reads the file from disk.
    void Reload();

    // Parses text (UTF-8) as if it were the file (for in-memory use and tests).
    void SetText(std::string_view text);
    std::string Text() const;
    TEncoding Encoding() const { return FEncoding; }

private:
    struct TLocation {
        int sectionLine = -1; // -1: no such section
        int keyLine = -1;     // -1: no such key in the section
        int insertAt = -1;    // where a new key of that section goes
    };
    TLocation find(std::string_view section, std::string_view key) const;
    bool save(const std::vector<std::string>& lines) const;

    std::filesystem::path FFileName;
    std::vector<std::string> FLines;
    std::string FEol = "\r\n";
    TEncoding FEncoding = TEncoding::Utf8;
    bool FEndsWithEol = true;
};

// Section and key names as the profile format compares them: without regard to case.
bool SameProfileName(std::string_view a, std::string_view b);

} // namespace orv
