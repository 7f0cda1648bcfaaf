// A piece of evidence opened for reading by the rules every command keeps: read-only and
// shared with its owner; when the owner holds it locked, a private temporary copy is read
// instead and wiped when the object goes.
#pragma once

#include "FileIO.h"

#include <filesystem>
#include <memory>
#include <string>

namespace orv {

class TEvidenceFile {
public:
    // none, with the reason in `why` (German), when the file cannot be read at all.
    static std::unique_ptr<TEvidenceFile> Open(const std::filesystem::path& path, std::string& why);
    ~TEvidenceFile();
    TEvidenceFile(const TEvidenceFile&) = delete;
    TEvidenceFile& operator=(const TEvidenceFile&) = delete;

    const TReadOnlyFile& File() const { return FFile; }
    // The file actually read: the evidence itself, or its temporary copy.
    const std::filesystem::path& ReadPath() const { return FReadPath; }
    bool IsCopy() const { return FIsCopy; }

private:
    TEvidenceFile() = default;
    TReadOnlyFile FFile;
    std::filesystem::path FReadPath;
    TFileId FCopyId;
    bool FIsCopy = false;
};

} // namespace orv
