// Internal to search/: the private copy an index is read from, and the bounds on its texts.
#pragma once

#include "FileIO.h"
#include "SearchIndex.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orv::search::detail {

// Copies a file, and those of its companions that exist (suffixes such as "-wal",
// "-shm"), into this process's private temporary folder under one unguessable prefix.
// The destructor wipes and removes every file under that prefix, also those the library
// made beside the copy.
class TIndexCopy {
public:
    TIndexCopy() = default;
    ~TIndexCopy();
    TIndexCopy(const TIndexCopy&) = delete;
    TIndexCopy& operator=(const TIndexCopy&) = delete;

    // False with the reason (German) in why.
    bool Make(const std::filesystem::path& source, const std::vector<std::string>& companions,
              const std::string& copyName, std::string& why);
    const std::filesystem::path& Path() const { return FMain; }

private:
    std::filesystem::path FDir;
    std::string FPrefix;
    std::filesystem::path FMain;
    std::vector<std::pair<std::filesystem::path, TFileId>> FMade;
};

// The first bytes of an index file, read from the evidence itself (no copy needed for
// that): their count (0 when they cannot be read), or -1 with the reason (German) in why
// when the file cannot be opened.
std::int64_t ReadHead(const std::filesystem::path& file, unsigned char* buf, std::size_t len, std::string& why);

// Valid UTF-8 of at most kMaxTextBytes (cut at a character boundary), counted in stats.
std::string KeepText(std::string_view utf8, TReadStats& stats);
// UTF-16LE bytes up to the first NUL unit, as KeepText.
std::string KeepUtf16Le(const unsigned char* data, std::size_t len, TReadStats& stats);

} // namespace orv::search::detail
