// A piece of evidence opened for reading by the rules every reader keeps: read-only and
// shared with its owner; when the owner holds it locked, one private temporary copy is
// read instead and wiped when the object goes. The window, every command and the search
// index open evidence only through here.
#pragma once

#include "FileIO.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace orv {

// What a private copy is called: a tagged name no other run can take, or the file's own
// name (the database object's rule, one copy per name at a time).
enum class TCopyName { Tagged, FileName };

// In: how to open. Out: why it failed, and where a copy was to go.
struct TEvidenceAttempt {
    TCopyName copyName = TCopyName::Tagged;
    std::string why;                // German
    std::error_code openError;      // why the evidence itself could not be opened; clear when it could
    std::filesystem::path copyPath; // where the copy was (to be) made; empty when none was needed
};

class TEvidenceFile {
public:
    // none, with the reason in `why` (German), when the file cannot be read at all.
    static std::unique_ptr<TEvidenceFile> Open(const std::filesystem::path& path, std::string& why);
    static std::unique_ptr<TEvidenceFile> Open(const std::filesystem::path& path, TEvidenceAttempt& attempt);
    // Evidence that is no file of its own (a file inside a disk image), read through source
    // and named by path (its address). Nothing is copied: the source is read in place.
    static std::unique_ptr<TEvidenceFile> FromSource(std::shared_ptr<const TReadSource> source,
                                                     const std::filesystem::path& path);
    ~TEvidenceFile();
    TEvidenceFile(const TEvidenceFile&) = delete;
    TEvidenceFile& operator=(const TEvidenceFile&) = delete;

    const TReadOnlyFile& File() const { return FFile; }
    // The evidence as named by the caller.
    const std::filesystem::path& Path() const { return FPath; }
    // The file actually read: the evidence itself, or its temporary copy.
    const std::filesystem::path& ReadPath() const { return FReadPath; }
    bool IsCopy() const { return FIsCopy; }
    // Read through a source, not from a file of that name; then Path cannot be opened.
    bool IsSource() const { return FSource != nullptr; }
    // Lets go of the open file; a copy stays until the object goes. For holders that open
    // the file again for each read, so that the evidence is not held open between reads.
    // A source stays attached: it has no name to be opened again by.
    void CloseFile() {
        if (!FSource)
            FFile.Close();
    }

private:
    TEvidenceFile() = default;
    TReadOnlyFile FFile;
    std::shared_ptr<const TReadSource> FSource;
    std::filesystem::path FPath;
    std::filesystem::path FReadPath;
    TFileId FCopyId;
    bool FIsCopy = false;
};

} // namespace orv
