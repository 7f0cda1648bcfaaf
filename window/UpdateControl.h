// The update's control file (what the server offers, signed with Ed25519), the version
// compare and the file-name rule of the installer, apart from the network and the
// toolkit. Format and signing steps: docs/update.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

inline constexpr char ControlFileMagic[] = "Orvanta-Update: 1";
inline constexpr std::size_t MaxControlFileSize = 1024 * 1024;
inline constexpr std::int64_t MaxUpdateFileSize = std::int64_t(1) << 31;

// Suffixes of the installer's own files beside a target: the staged new file and the
// kept old one.
inline constexpr char UpdateStagingSuffix[] = ".orvnew";
inline constexpr char UpdateBackupSuffix[] = ".orvold";

struct TUpdateFileEntry {
    std::string Name; // relative path below the program folder, '/' separated
    std::int64_t Size = 0;
    std::string Sha256; // 32 raw bytes
};

struct TControlData {
    std::string Version;  // as written, e.g. "1.1.11.1200"
    std::string Date;     // optional, dd/mm/yyyy
    std::string WhatsNew; // lines joined with '\n' (UTF-8)
    std::string License;  // empty: no licence to accept
    std::vector<TUpdateFileEntry> Files;
};

enum class TControlStatus {
    Ok,
    Unsigned,     // no signature line, or not the last line
    BadSignature, // signature does not verify with the configured key
    Malformed,    // signed, but not a control file we understand
};

// Checks the signature over every byte before the signature line, then parses.
// Nothing of an unverified file is interpreted beyond finding that line; info is filled
// only when the whole file reads (Ok), else emptied.
TControlStatus ParseControlData(std::string_view data, std::string_view publicKey, TControlData& info);

// Ed25519 over message; false for keys or signatures of the wrong length.
bool VerifyEd25519Signature(std::string_view message, std::string_view signature, std::string_view publicKey);

// "a.b.c.d" with one to four parts of 0..65535; missing parts count as 0.
using TVersion = std::array<std::uint32_t, 4>;
std::optional<TVersion> ParseVersionText(std::string_view text);
// True only when offered parses and is strictly newer than current.
bool IsNewerVersionText(std::string_view offered, std::string_view current);

// A relative path of plain components (letters, digits, blank, '.', '_', '-', '+'), none
// empty, none starting with '.' or a blank or ending in '.' or a blank (Windows would drop
// those), none a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with any
// extension), and not ending in the installer's own suffixes, so it can only name a file
// of its own inside the target folder.
bool IsSafeUpdateName(std::string_view name);

enum class TCheckResult {
    NewVersion,
    UpToDate,         // also: bad or missing signature, unreadable control file
    CannotConnect,    // no connection, certificate refused, timeout, server error
    NoUpdateOnServer, // the server has no control file at the address
    NoFilesFound,     // a newer version without files
};

// How fetching the control file ended (the transport is the skin's).
enum class TFetchOutcome { Ok, NotFound, Failed, TooLarge, Cancelled };

// One update check: whether to ask the server at all, and what its answer means. Only an
// offer that passed every test is kept for the download.
class TUpdateCheck {
public:
    // selfUpdate false: the package manager owns this installation; the server is not asked.
    explicit TUpdateCheck(bool selfUpdate) : FSelfUpdate(selfUpdate) {}
    // None: fetch the control file, then call Answer. Else the check's result as it stands.
    std::optional<TCheckResult> BeforeFetch() const;
    TCheckResult Answer(TFetchOutcome fetched, std::string_view body, std::string_view publicKey,
                        std::string_view currentVersion);
    TControlStatus Status() const { return FStatus; }
    // The offer of a check that found a newer version; empty otherwise.
    const TControlData& Offer() const { return FOffer; }

private:
    bool FSelfUpdate;
    TControlStatus FStatus = TControlStatus::Unsigned;
    TControlData FOffer;
};

} // namespace orv
