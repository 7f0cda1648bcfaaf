// The command line's index and extract over an arbitrary file, in process: exit codes
// stay 0 or 1, every written file is byte for byte one entry's data, and the cache
// file is never changed.
#include "FuzzSupport.h"
#include "OrvantaCli.h"
#include "VLThumbsDB.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

using namespace orv;
using namespace orv::fuzz;

namespace {

// Runs index and then extract on the same cache file, and checks what they leave on disk against
// the input bytes still in memory. The expected data comes from a separate parse by TVLThumbsDB,
// so the saved files are not judged by the command's own output. The text both commands print is
// collected but not examined. The output folder has to start empty, since every file in it is
// taken for a result of this run.
std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzEnv& env = Env();
    WriteInput(data, size);
    const std::string cache = env.cache.string();
    static const char* const kFormats[] = {"text", "csv", "json"};

    std::ostringstream out, err;
    const int indexed = cli::Run({"index", cache, "--format", kFormats[size % 3]}, out, err);
    Require(indexed == cli::ExitOk || indexed == cli::ExitFailure, "index: unexpected exit code");

    const fs::path folder = env.root / "out";
    fs::create_directory(folder);
    const int extracted = cli::Run({"extract", cache, folder.string()}, out, err);
    Require(extracted == cli::ExitOk || extracted == cli::ExitFailure, "extract: unexpected exit code");
    Require(indexed == extracted, "index and extract disagree on whether this is a cache");

    std::vector<std::vector<std::uint8_t>> entries;
    if (fs::directory_iterator(folder) != fs::directory_iterator()) {
        const auto db = TVLThumbsDB::CreateBuffered(env.cache);
        // Data reaching past the input is left out, as the copy would read beyond the buffer:
        // offset 90 with length 20 in 100 bytes ends at 110. The sum is formed in 64 bits so that
        // it cannot wrap to a small value.
        for (const auto& e : db->ThumbnailImages)
            if (std::uint64_t{e.fileOffset} + e.Datasize <= size)
                entries.emplace_back(data + e.fileOffset, data + e.fileOffset + e.Datasize);
    }
    // A match with any entry is enough; neither the number of files nor which entry a file belongs
    // to is checked.
    for (const auto& f : fs::directory_iterator(folder)) {
        const auto bytes = readAll(f.path());
        Require(std::find(entries.begin(), entries.end(), bytes) != entries.end(),
                "saved file is not the data of any entry");
        Require(f.path().extension().u16string() == ThumbKindExtension(ThumbKindOf(bytes)),
                "saved file's extension does not name its kind");
    }
    // A file left here would be compared with the entries of the next input.
    fs::remove_all(folder);

    const auto after = readAll(env.cache);
    // The sizes are compared first, since std::equal takes its length from after alone and could
    // run past data.
    Require(after.size() == size && std::equal(after.begin(), after.end(), data), "cache file changed");
    Require(TempFileCount() == 0, "temporary copy left behind");
    return 0;
}
