/*
 * Tries to open a piece of evidence in place and, if that fails, copies it into the private temp
 * folder and reads the copy. The attempt record brings in how the copy is named and takes out the
 * reason for a failure; Open returns an object only once its file is open. The destructor undoes
 * what the copy needed, so each use of the temp folder ends in one release.
 */
#include "EvidenceFile.h"

#include "SystemErrorText.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <system_error>

namespace orv {

std::unique_ptr<TEvidenceFile> TEvidenceFile::Open(const std::filesystem::path& path, std::string& why) {
    TEvidenceAttempt attempt;
    auto e = Open(path, attempt);
    if (!e)
        why = attempt.why;
    return e;
}

std::unique_ptr<TEvidenceFile> TEvidenceFile::Open(const std::filesystem::path& path, TEvidenceAttempt& attempt) {
    std::unique_ptr<TEvidenceFile> e(new TEvidenceFile());
    attempt.openError.clear();
    attempt.copyPath.clear();
    if (!FileExists(path)) {
        attempt.why = "Datei nicht gefunden";
        attempt.openError = std::make_error_code(std::errc::no_such_file_or_directory);
        return nullptr;
    }
    e->FPath = path;
    std::error_code ec;
    if (e->FFile.Open(path, ec)) {
        e->FReadPath = path;
        return e;
    }
    attempt.openError = ec;
    // Locked by its owner: read a copy in our private folder, where only we can put files.
    const std::filesystem::path dir = PrivateTempDir();
    if (!dir.empty()) {
        std::filesystem::path name;
        if (attempt.copyName == TCopyName::Tagged)
            name = "orvanta-" + RandomHexTag(12) + "-";
        name += path.filename();
        attempt.copyPath = dir / name;
    }
    // FIsCopy is still false here, so the destructor will not release the folder and this branch
    // has to. The reason shown is that of the first open, still in ec.
    if (attempt.copyPath.empty() || !CopyFileNoReplace(path, attempt.copyPath, &e->FCopyId)) {
        ReleasePrivateTempDir();
        attempt.why = "Die Datei kann nicht gelesen werden: " + Utf16ToUtf8(GermanErrorReason(ec));
        return nullptr;
    }
    e->FIsCopy = true;
    e->FReadPath = attempt.copyPath;
    if (!e->FFile.Open(attempt.copyPath, ec)) {
        attempt.why = "Die Kopie kann nicht gelesen werden: " + Utf16ToUtf8(GermanErrorReason(ec));
        return nullptr; // the destructor wipes the copy
    }
    return e;
}

std::unique_ptr<TEvidenceFile> TEvidenceFile::FromSource(std::shared_ptr<const TReadSource> source,
                                                         const std::filesystem::path& path) {
    if (!source)
        return nullptr;
    std::unique_ptr<TEvidenceFile> e(new TEvidenceFile());
    // Copied before the next line moves it away; in the other order FSource would be null and
    // IsSource() false.
    e->FSource = source;
    e->FFile.Attach(std::move(source));
    e->FPath = path;
    e->FReadPath = path;
    return e;
}

TEvidenceFile::~TEvidenceFile() {
    // Closed before the wipe, because Windows may refuse to delete a file that is still open.
    FFile.Close();
    if (FIsCopy && FileExists(FReadPath))
        (void)WipeAndDeleteFile(FReadPath, FCopyId);
    if (FIsCopy)
        ReleasePrivateTempDir();
}

} // namespace orv
