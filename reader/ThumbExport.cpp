#include "ThumbExport.h"

#include "FileIO.h"
#include "VLBaseUtils.h"

#include <string>
#include <system_error>

namespace orv {

namespace {

// folder + 12 random letters and digits + the kind's extension; a name that is taken
// is drawn again.
std::filesystem::path writeUnderRandomName(std::span<const std::uint8_t> data, const std::filesystem::path& folder) {
    const std::u16string ext = ThumbKindExtension(ThumbKindOf(data));
    for (int attempt = 0;; ++attempt) {
        // The name is plain ASCII: appending it as such spares a text conversion per image.
        std::string name;
        for (const char16_t ch : RandomAlphaNumString(12) + ext)
            name += static_cast<char>(ch);
        std::filesystem::path path = folder / name;
        try {
            WriteNewFile(path, data.data(), data.size());
            return path;
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::file_exists || attempt >= 100)
                throw;
        }
    }
}

} // namespace

TExportCandidate SelectForExport(TThumbDataReader& reader, std::int32_t index, const TExportPolicy& policy,
                                 const TThumbDecoder& decoder) {
    TExportCandidate c;
    c.Index = index;
    try {
        auto data = reader.Read(index);
        if (!data)
            return c;
        const bool taken = policy.Which == TExportSelection::EveryWithData ? !data->empty() : decoder.Decodes(*data);
        if (taken)
            c.Data = std::move(data);
    } catch (...) {
        c.Failure = std::current_exception();
    }
    return c;
}

std::optional<std::filesystem::path> WriteExport(const TExportCandidate& candidate, const std::filesystem::path& folder,
                                                 const TExportPolicy& policy) {
    if (candidate.Failure)
        std::rethrow_exception(candidate.Failure);
    if (!candidate.Data)
        return std::nullopt;
    switch (policy.Names) {
    case TExportNaming::Random: return writeUnderRandomName(*candidate.Data, folder);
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
