#include "EvidenceFile.h"

#include "SystemErrorText.h"
#include "TextUtils.h"
#include "VLBaseUtils.h"

#include <system_error>

namespace orv {

std::unique_ptr<TEvidenceFile> TEvidenceFile::Open(const std::filesystem::path& path, std::string& why) {
    std::unique_ptr<TEvidenceFile> e(new TEvidenceFile());
    std::error_code ec;
    if (!FileExists(path)) {
        why = "Datei nicht gefunden";
        return nullptr;
    }
    if (e->FFile.Open(path, ec)) {
        e->FReadPath = path;
        return e;
    }
    // Locked by its owner: read a copy in our private folder, where only we can put files.
    std::filesystem::path name("orvanta-" + RandomHexTag(12) + "-");
    name += path.filename();
    const std::filesystem::path dir = PrivateTempDir();
    const std::filesystem::path copy = dir.empty() ? std::filesystem::path() : dir / name;
    if (copy.empty() || !CopyFileNoReplace(path, copy, &e->FCopyId)) {
        ReleasePrivateTempDir();
        why = "Die Datei kann nicht gelesen werden: " + Utf16ToUtf8(GermanErrorReason(ec));
        return nullptr;
    }
    e->FIsCopy = true;
    e->FReadPath = copy;
    if (!e->FFile.Open(copy, ec)) {
        why = "Die Kopie kann nicht gelesen werden: " + Utf16ToUtf8(GermanErrorReason(ec));
        return nullptr; // the destructor wipes the copy
    }
    return e;
}

TEvidenceFile::~TEvidenceFile() {
    FFile.Close();
    if (FIsCopy && FileExists(FReadPath))
        (void)WipeAndDeleteFile(FReadPath, FCopyId);
    if (FIsCopy)
        ReleasePrivateTempDir();
}

} // namespace orv
