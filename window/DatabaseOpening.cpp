#include "DatabaseOpening.h"

#include "CacheReport.h"

#include "FileIO.h"
#include "RecordWalk.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

#include <array>
#include <cstring>
#include <optional>

namespace orv {

TStatusTexts NoDatabaseStatus() { return {"Keine Datenbank gewählt", {}, "keine Bilder"}; }

TStatusTexts OpenedStatus(const std::string& shown, std::int64_t pictures, std::uint64_t records) {
    if (pictures > 0)
        return {"DB: " + shown, shown, "Bilder: ca. " + std::to_string(pictures)};
    if (records > 0) {
        // Open for report and index: the window says what it holds instead of "no database".
        return {"DB: " + shown, shown,
                (records == 1 ? std::string("1 Eintrag") : std::to_string(records) + " Einträge") + " ohne Bilddaten"};
    }
    // A cache without records (Windows writes such files) is open too; the views stay empty.
    return {"DB: " + shown, shown, "keine Einträge"};
}

std::string ShownCountText(std::int64_t shownPictures, std::int64_t pictures) {
    if (shownPictures >= pictures)
        return "Bilder: ca. " + std::to_string(pictures);
    return "Bilder: " + std::to_string(shownPictures) + " von ca. " + std::to_string(pictures) + " angezeigt";
}

TUiMessage UnreadableMessage(const std::string& shown, std::error_code why) {
    return {TMessageIcon::Critical, "Miniaturansichten-DB nicht lesbar",
            "Die Datei kann nicht gelesen werden: " + Utf16ToUtf8(GermanErrorReason(why)) + '\n' + shown};
}

TUiMessage InvalidDatabaseMessage() {
    return {TMessageIcon::Critical, "Minituransichten-DB ungültig",
            "Entweder handelt es sich um keine gültige Datenbank mit "
            "Miniaturansichten oder das Format wird nicht unterstützt."};
}

std::optional<TUiMessage> NamedFileProblem(const std::filesystem::path& file, const std::string& shown) {
    std::error_code ec;
    const auto st = std::filesystem::status(file, ec);
    // A picked file always exists; a named one may not, and silence would look like a hang.
    if (!std::filesystem::exists(st))
        return UnreadableMessage(shown, std::make_error_code(std::errc::no_such_file_or_directory));
    if (std::filesystem::is_directory(st))
        return UnreadableMessage(shown, std::make_error_code(std::errc::is_a_directory));
    return std::nullopt;
}

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Windows writes a cache it has not filled yet as a bare header whose record count (at
// offset 20) is 0; the recognition rule wants it non-zero. Such a file is taken as the
// empty cache it is, as long as no record follows.
bool IsEmptyCache(const TEvidenceFile& evidence) {
    std::array<std::uint8_t, 24> head{};
    if (evidence.File().ReadAt(0, head.data(), head.size()) != std::int64_t(head.size()))
        return false;
    const std::uint32_t version = le32(head.data() + 4);
    if (std::memcmp(head.data(), "CMMM", 4) != 0 || (version != 21 && version != 32) || le32(head.data() + 20) != 0)
        return false;
    const TFileSource src(evidence.File());
    const TWalkReport walk = WalkCache(src);
    return walk.fileHeader && walk.records.empty();
}

std::uint64_t CountRecords(const std::filesystem::path& file) {
    TReadOnlyFile f;
    std::error_code ec;
    if (!f.Open(file, ec))
        return 0;
    const TFileSource src(f);
    // Every record, free ones included, as the command line's info counts them.
    return WalkCache(src).records.size();
}

} // namespace

TDatabaseCheck CheckThumbDatabase(const std::filesystem::path& file, const std::string& shown) {
    TDatabaseCheck check;
    // One opening, one copy of a locked cache, for the check and the index alike.
    TEvidenceAttempt attempt;
    check.Evidence = TEvidenceFile::Open(file, attempt);
    std::error_code readError = attempt.openError;
    if (check.Evidence && TVLThumbsDB::IsKnownThumbDB(*check.Evidence, readError))
        return check;
    if (readError) {
        // Unread evidence is not damaged evidence: say why it could not be read.
        check.Evidence.reset();
        check.Refusal = UnreadableMessage(shown, readError);
        return check;
    }
    if (check.Evidence && IsEmptyCache(*check.Evidence))
        return check;
    check.Evidence.reset();
    check.Refusal = InvalidDatabaseMessage();
    return check;
}

TDatabaseCheck CheckThumbDatabase(const report::TInput& input) {
    if (!input.open)
        return CheckThumbDatabase(input.path, input.given);
    TDatabaseCheck check;
    std::string why;
    check.Evidence = input.open(why);
    std::error_code readError;
    if (check.Evidence && TVLThumbsDB::IsKnownThumbDB(*check.Evidence, readError))
        return check;
    if (check.Evidence && !readError && IsEmptyCache(*check.Evidence))
        return check;
    check.Evidence.reset();
    check.Refusal = !why.empty() ? TUiMessage{TMessageIcon::Critical, "Miniaturansichten-DB nicht lesbar",
                                              "Die Datei kann nicht gelesen werden: " + why + '\n' + input.given}
                    : readError  ? UnreadableMessage(input.given, readError)
                                 : InvalidDatabaseMessage();
    return check;
}

TOpenedDatabase LoadThumbDatabase(TDatabaseCheck check, const std::string& shown) {
    TOpenedDatabase opened;
    if (check.Refusal || !check.Evidence) {
        opened.Status = NoDatabaseStatus();
        return opened;
    }
    // Evidence read through an image has no name to be opened again by: counted first.
    std::optional<std::uint64_t> inPlace;
    if (check.Evidence->IsSource()) {
        const TFileSource src(check.Evidence->File());
        inPlace = WalkCache(src).records.size();
    }
    opened.Db = TVLThumbsDB::CreateBuffered(std::move(check.Evidence));
    if (opened.Db && opened.Db->ThumbnailImages.empty())
        opened.Records = inPlace ? *inPlace : CountRecords(opened.Db->ThumbFile());
    opened.Status = opened.Db ? OpenedStatus(shown, opened.Pictures(), opened.Records) : NoDatabaseStatus();
    return opened;
}

TAfterOpen AfterOpen(const TOpenedDatabase& opened, bool noAutoload) {
    TAfterOpen after;
    after.Pictures = opened.Db && !opened.Db->ThumbnailImages.empty();
    after.RecordsPage = !after.Pictures && opened.Records > 0;
    after.Fill = after.Pictures && !noAutoload;
    return after;
}

} // namespace orv
