// The Windows.db reader over an arbitrary file: it answers with items or a reason, its
// texts are valid UTF-8 within bounds, the file is never changed and no temporary copy
// (nor anything SQLite made beside one) is left behind.
#include "FuzzSupport.h"
#include "SearchIndex.h"
#include "TextUtils.h"

#include <fstream>
#include <iterator>
#include <vector>

using namespace orv;
using namespace orv::fuzz;

namespace {

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool keptText(const std::string& s) { return s.size() <= search::kMaxTextBytes && Utf16ToUtf8(Utf8ToUtf16(s)) == s; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzEnv& env = Env();
    const fs::path dir = env.root / "index";
    fs::create_directories(dir);
    const fs::path file = dir / "Windows.db";
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<search::TIndexItem> items;
    search::TReadStats stats;
    std::string why;
    const bool ok = search::MakeWindowsDbReader(file)->Read(items, stats, why);
    Require(ok || !why.empty(), "failure without a reason");
    Require(ok || items.empty(), "items kept after a failure");
    for (const auto& it : items)
        Require(keptText(it.path) && keptText(it.url) && keptText(it.name), "text not bounded valid UTF-8");
    Require(readAll(file) == std::vector<std::uint8_t>(data, data + size), "the index file was changed");
    Require(fs::directory_iterator(dir) != fs::directory_iterator() &&
                std::next(fs::directory_iterator(dir)) == fs::directory_iterator(),
            "files appeared beside the index");
    Require(TempFileCount() == 0, "temporary copy left behind");
    if (ok) {
        const search::TThumbnailIdMap map(std::move(items));
        for (const auto& it : map.Items())
            Require(!map.Find(it.idLe).empty(), "an item's own id does not resolve");
    }
    return 0;
}
