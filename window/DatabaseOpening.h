// Opening a database in the window: the checks, the message a refused file gets, and
// the status bar texts afterwards. Paths are shown as the caller names them.
#pragma once

#include "UiMessage.h"

#include "EvidenceFile.h"
#include "VLThumbsDB.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace orv::report {
struct TInput;
}

namespace orv {

// The texts of the status bar's first two panels.
struct TStatusTexts {
    std::string Database;     // panel 0
    std::string DatabaseHint; // panel 0's hint
    std::string Count;        // panel 1

    bool operator==(const TStatusTexts&) const = default;
};

// While no database with pictures is open.
TStatusTexts NoDatabaseStatus();
// An open database: shown is its path as the window names it, pictures its entries with
// data, records every record it holds.
TStatusTexts OpenedStatus(const std::string& shown, std::int64_t pictures, std::uint64_t records);
// After a browser fill that stopped early: how many of the pictures it shows.
std::string ShownCountText(std::int64_t shownPictures, std::int64_t pictures);

// A file that could not be read, with the reason in German.
TUiMessage UnreadableMessage(const std::string& shown, std::error_code why);
// A file that was read and is no database the window knows.
TUiMessage InvalidDatabaseMessage();
// A file named by path (command line, second start): missing or a folder gets a message.
std::optional<TUiMessage> NamedFileProblem(const std::filesystem::path& file, const std::string& shown);

// The first step: the file opened as evidence and recognised, or the message why not.
// An empty cache (a header and nothing else) is recognised whatever its record count says.
struct TDatabaseCheck {
    std::unique_ptr<TEvidenceFile> Evidence;
    std::optional<TUiMessage> Refusal;
};
TDatabaseCheck CheckThumbDatabase(const std::filesystem::path& file, const std::string& shown);
// The same for a cache inside a disk image, opened through its input.
TDatabaseCheck CheckThumbDatabase(const report::TInput& input);

// The second step, once the window has let go of its previous database (so a copy of
// the same locked file can be made again): the database and what the status bar says.
struct TOpenedDatabase {
    std::unique_ptr<TVLThumbsDB> Db;
    std::uint64_t Records = 0; // counted only where no entry has pictures
    TStatusTexts Status;

    std::int32_t Pictures() const { return Db ? Db->NumThumbs() : 0; }
};
TOpenedDatabase LoadThumbDatabase(TDatabaseCheck check, const std::string& shown);

// What the window shows once a database is open: a database without pictures shows its
// records (on their page when it has any); one with pictures the browser, filled unless
// the examiner turned the automatic fill off.
struct TAfterOpen {
    bool Pictures = false;
    bool RecordsPage = false;
    bool Fill = false;
};
TAfterOpen AfterOpen(const TOpenedDatabase& opened, bool noAutoload);

} // namespace orv
