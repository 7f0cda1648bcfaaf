/*
 * Exports one stored image in two steps, choosing it and writing it, joined by the candidate.
 * SelectForExport keeps exceptions instead of throwing them, so it can run on a worker thread;
 * WriteExport rethrows them on the thread that writes.
 */
#include "ThumbExport.h"

#include "OutputStack.h"

namespace orv {

TExportCandidate SelectForExport(TThumbDataReader& reader, std::int32_t index, const TExportPolicy& policy,
                                 const TThumbDecoder& decoder) {
    TExportCandidate c;
    c.Index = index;
    try {
        auto data = reader.Read(index);
        if (!data)
            return c;
        // EveryWithData still leaves out an entry whose data is present but empty.
        const bool taken = policy.Which == TExportSelection::EveryWithData ? !data->empty() : decoder.Decodes(*data);
        if (taken)
            c.Data = std::move(data);
    } catch (...) {
        // Also holds what the decoder throws, not just a failed read.
        c.Failure = std::current_exception();
    }
    return c;
}

std::optional<std::filesystem::path> WriteExport(const TExportCandidate& candidate, const std::filesystem::path& folder,
                                                 const TExportPolicy& policy) {
    // Comes first: a failed candidate has no Data either and would otherwise pass for one the
    // policy left out.
    if (candidate.Failure)
        std::rethrow_exception(candidate.Failure);
    if (!candidate.Data)
        return std::nullopt;
    switch (policy.Names) {
    case TExportNaming::Random: return out::WriteRandom(folder, *candidate.Data);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ExportThumb(const TVLThumbsDB& db, std::int32_t index,
                                                 const std::filesystem::path& folder, const TExportPolicy& policy,
                                                 const TThumbDecoder& decoder) {
    TThumbDataReader reader(db);
    return WriteExport(SelectForExport(reader, index, policy, decoder), folder, policy);
}

} // namespace orv
