#include "CliCommon.h"

#include "FileIO.h"
#include "SystemErrorText.h"
#include "TextUtils.h"

namespace orv::cli {

const char* const kNotADatabase = "Entweder handelt es sich um keine gültige Datenbank mit Miniaturansichten "
                                  "oder das Format wird nicht unterstützt.";

std::filesystem::path PathArg(const std::string& utf8) { return std::filesystem::path(Utf8ToUtf16(utf8)); }

std::string PathText(const std::filesystem::path& p) { return Utf16ToUtf8(p.u16string()); }

std::unique_ptr<TVLThumbsDB> OpenDatabase(const std::filesystem::path& file, std::ostream& err,
                                          std::vector<TThumbKind>* kinds) {
    if (!FileExists(file)) {
        err << "orvanta-cli: Datei nicht gefunden: " << TerminalText(PathText(file)) << "\n";
        return nullptr;
    }
    // One opening, one copy of a locked cache, for the check and the index alike.
    TEvidenceAttempt attempt;
    auto evidence = TEvidenceFile::Open(file, attempt);
    std::error_code readError = attempt.openError;
    if (!evidence || !TVLThumbsDB::IsKnownThumbDB(*evidence, readError)) {
        if (readError)
            err << "orvanta-cli: Die Datei kann nicht gelesen werden: " << Utf16ToUtf8(GermanErrorReason(readError))
                << ": " << TerminalText(PathText(file)) << "\n";
        else
            err << kNotADatabase << "\n";
        return nullptr;
    }
    return TVLThumbsDB::CreateBuffered(std::move(evidence), kinds);
}

bool IsPreRelease(const report::TFileReport& r) {
    return r.header && (r.header->version == fmt::kVersionWin8Pre26 || r.header->version == fmt::kVersionWin8Pre28);
}

std::string UnsupportedText(const report::TFileReport& r) {
    if (!r.header)
        return FileNoteText(r.note.value_or(TFileNote{TFileNoteCode::NotACache}));
    return FileNoteText(TFileNote{TFileNoteCode::UnsupportedVersion, r.header->version});
}

} // namespace orv::cli
