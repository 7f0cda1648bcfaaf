// Export of stored thumbnails: the one path by which saving one image, saving all and the
// command line's extract write files. A written file holds exactly the entry's stored
// bytes, appears under its final name only when complete and never replaces a file.
#pragma once

#include "VLThumbsDB.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace orv {

// Answers whether stored image data decodes, with the kind taken from its first two
// bytes. Implementations must be callable from several threads at once.
class TThumbDecoder {
public:
    virtual ~TThumbDecoder() = default;
    virtual bool Decodes(std::span<const std::uint8_t> data) const = 0;
};

enum class TExportSelection {
    Decodable,     // the entries the views can show (the default)
    EveryWithData, // every entry whose stored bytes can be read, damaged or not
};

enum class TExportNaming {
    Random, // 12 letters and digits plus the kind's extension
};

struct TExportPolicy {
    TExportSelection Which = TExportSelection::Decodable;
    TExportNaming Names = TExportNaming::Random;
};

// One entry after selection, before anything is written. Selection may run on any
// thread; writing happens in entry order on the caller's.
struct TExportCandidate {
    std::int32_t Index = 0;
    std::optional<std::vector<std::uint8_t>> Data; // set when the policy takes the entry
    std::exception_ptr Failure;                    // reading failed; rethrown when written
};

// Reads the entry and applies the policy. A read failure is kept in the candidate.
TExportCandidate SelectForExport(TThumbDataReader& reader, std::int32_t index, const TExportPolicy& policy,
                                 const TThumbDecoder& decoder);

// Writes a selected candidate into folder; none when the policy did not take it.
// Rethrows the candidate's read failure; a failed write throws std::system_error.
std::optional<std::filesystem::path> WriteExport(const TExportCandidate& candidate, const std::filesystem::path& folder,
                                                 const TExportPolicy& policy);

// Both steps for one entry: the path written, or none when the policy does not take it.
std::optional<std::filesystem::path> ExportThumb(const TVLThumbsDB& db, std::int32_t index,
                                                 const std::filesystem::path& folder, const TExportPolicy& policy,
                                                 const TThumbDecoder& decoder);

} // namespace orv
