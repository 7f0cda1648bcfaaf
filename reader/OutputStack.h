// The one way bytes from a cache become files: names, the no-replace create, the read-back
// check, the manifest row and the text escapes the report files share. Save one, save all,
// extract in every mode, the manifest and the HTML report's folder all go through here, so
// a rule changed here holds for every file the program writes.
#pragma once

#include "FileIO.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace orv::out {

// ---- names -------------------------------------------------------------------------------

// 12 random letters and digits plus the extension of the data's kind, as the window names
// what it saves.
std::string RandomName(std::span<const std::uint8_t> data);

// <cache file stem>_<record>_<hash>.<kind>, "bin" for data of no known kind. Only letters,
// digits, '.', '-' and '_' (safe on Windows and Linux); anything else in the stem becomes
// '_'. Never uses the identifier.
std::string EntryName(const std::filesystem::path& cacheFile, std::uint64_t record, std::uint64_t hash,
                      const std::string& kind);

// Keeps the entry names of several caches apart: the first cache of a stem gets no prefix,
// a later one the position of its input ("2-"), then the position and a count ("2-2-").
// Stems are compared without case, as Windows does.
class TEntryPrefixes {
public:
    std::string Take(const std::filesystem::path& cacheFile, std::size_t position);
    // A cache that saved nothing gives its name back to later ones.
    void Release(const std::filesystem::path& cacheFile, const std::string& prefix);

private:
    std::set<std::string> FTaken;
};

// ---- the create --------------------------------------------------------------------------

// New files in one folder, none ever replaced, none through a link, 0600, each visible
// under its name only when complete (TNewFileFolder's rules).
class TOutputFolder {
public:
    // Throws std::system_error when the folder cannot be opened.
    explicit TOutputFolder(const std::filesystem::path& folder) : FFolder(folder) {}

    const std::filesystem::path& Folder() const { return FFolder.Folder(); }

    // Under a random name, drawn again while taken; the name used.
    std::string WriteRandom(std::span<const std::uint8_t> data) const;
    // Under the given name; errc::file_exists when it is taken.
    void Write(const std::string& name, std::span<const std::uint8_t> data) const;

    // Reads the file now under name back and compares it with the bytes meant for it:
    // none when equal, else the German reason. buf is scratch space kept between calls.
    std::optional<std::string> Check(const std::string& name, std::span<const std::uint8_t> written,
                                     std::vector<std::uint8_t>& buf) const;

private:
    TNewFileFolder FFolder;
};

// A single file under a random name in folder (save one, the window's save all): the path
// written. Throws std::system_error.
std::filesystem::path WriteRandom(const std::filesystem::path& folder, std::span<const std::uint8_t> data);

// ---- the manifest ------------------------------------------------------------------------

inline constexpr const char* kManifestColumns =
    "saved_name,file,record,entry,offset,data_offset,hash,identifier,data_size,sha256,verified,path,path_modified,"
    "path_created,path_accessed,path_size,path_indexed";

struct TManifestRow {
    std::string savedName;
    std::string file;
    std::uint64_t record = 0;
    std::optional<std::int32_t> entry;
    std::uint64_t offset = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t hash = 0;
    std::string identifier;
    std::uint64_t dataSize = 0;
    std::string sha256;
    bool verified = false;
    std::string path;
    // From the search index: FILETIME (UTC) and bytes; written as the report writes them.
    std::optional<std::uint64_t> pathModified, pathCreated, pathAccessed, pathSize, pathIndexed;
};

// One CSV row with CRLF; safeForSpreadsheet as CsvField.
void AppendManifestRow(std::string& out, const TManifestRow& row, bool safeForSpreadsheet);

// ---- escapes -----------------------------------------------------------------------------

// 16 lowercase hex digits.
std::string Hex64(std::uint64_t v);
void AppendHex64(std::string& o, std::uint64_t v);

// One CSV field per RFC 4180: quoted when it holds a comma, a quote, CR or LF, the value
// itself kept exactly. With safeForSpreadsheet a field that a spreadsheet would take for
// a formula (starting with '=', '+', '-', '@', TAB or CR) gets a leading "'".
std::string CsvField(const std::string& s, bool safeForSpreadsheet = false);
// The same appended to o, without a string of its own (a report's rows are many).
void AppendCsvField(std::string& o, const std::string& s, bool safeForSpreadsheet = false);

// A JSON string literal appended to o: quotes, backslash and control characters escaped.
// inScript: also safe inside an HTML <script> block and plain to read in its source: no
// '<', '>' or '&', and U+2028, U+2029, C1 and direction characters as escapes.
void AppendJsonString(std::string& o, const std::string& s, bool inScript = false);

} // namespace orv::out
