// The Windows.edb reader over an arbitrary file: it answers with items or a reason, its
// texts are valid UTF-8 within bounds, the file is never changed and nothing is left
// beside it. Then the ESE layer itself: every value of every table, within bounds.
#include "EseDatabase.h"
#include "EseWriter.h"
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

void walkAll(const std::uint8_t* data, std::size_t size) {
    std::string why;
    search::ese::TDatabase db;
    if (db.Open(search::ese::MemorySource(std::vector<std::uint8_t>(data, data + size)), why)) {
        for (const auto& t : db.Tables()) {
            db.ForEachRecord(t, [&](const search::ese::TRecord& r) {
                for (const auto& c : t.columns) {
                    const auto b = r.Bytes(c);
                    Require(!b || b->size() <= search::ese::TDatabase::kMaxValueBytes, "value beyond its bound");
                    if (const auto s = r.Text(c))
                        Require(Utf16ToUtf8(Utf8ToUtf16(*s)) == *s, "text not valid UTF-8");
                    (void)r.All(c);
                }
                return true;
            });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzEnv& env = Env();
    const fs::path dir = env.root / "edb";
    fs::create_directories(dir);
    const fs::path file = dir / "Windows.edb";
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<search::TIndexItem> items;
    search::TReadStats stats;
    std::string why;
    const auto reader = search::MakeWindowsEdbReader(file);
    const bool ok = reader->Read(items, stats, why);
    Require(ok || !why.empty(), "failure without a reason");
    Require(ok || items.empty(), "items kept after a failure");
    Require(!ok || reader->Health().known, "a read without the database's state");
    for (const auto& it : items)
        Require(keptText(it.path) && keptText(it.url) && keptText(it.name), "text not bounded valid UTF-8");
    Require(readAll(file) == std::vector<std::uint8_t>(data, data + size), "the index file was changed");
    Require(std::next(fs::directory_iterator(dir)) == fs::directory_iterator(), "files appeared beside the index");
    Require(TempFileCount() == 0, "temporary copy left behind");

    // Mutations break page checksums, so the pages behind them would never be parsed: the
    // ESE layer also reads a copy whose checksums are made right again.
    std::vector<std::uint8_t> fixed(data, data + size);
    if (size >= 4096) {
        const std::uint32_t ps = test::ese::PageSize(fixed);
        if (ps == 4096 || ps == 8192 || ps == 16384 || ps == 32768) {
            for (int copy = 0; copy < 2; ++copy)
                if (fixed.size() >= (copy + 1) * std::size_t{ps})
                    test::ese::FixHeaderChecksum(fixed, copy);
            for (std::uint32_t p = 1; test::ese::PageOffset(fixed, p) + ps <= fixed.size(); ++p)
                test::ese::FixPageChecksum(fixed, p);
        }
    }
    walkAll(data, size);
    walkAll(fixed.data(), fixed.size());
    return 0;
}