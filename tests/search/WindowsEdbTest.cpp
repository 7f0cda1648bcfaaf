#include "CacheWriter.h"
#include "RecordWalk.h"
#include "SearchTestSupport.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace orv::search {
namespace {

using test::TSearchFolder;

const std::filesystem::path kWin10 = std::filesystem::path(ORV_TESTDATA_DIR) / "search-win10";

std::string hex16(std::uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

// The public Windows 10 pair: one machine's caches and its cleanly shut-down index.
TEST(WindowsEdb, Windows10PairResolvesItsEightRecords) {
    TSearchFolder dir;
    const auto before = test::ReadFile(kWin10 / "Windows.edb");
    const auto r = dir.Read(kWin10 / "Windows.edb");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(test::ReadFile(kWin10 / "Windows.edb"), before);
    EXPECT_EQ(r.items.size(), 911u);
    const TThumbnailIdMap map(r.items);

    // cache, record offset, hash, work id, path of every record that resolves.
    std::set<std::tuple<std::string, std::uint64_t, std::string, std::int64_t, std::string>> resolved;
    for (const char* cache :
         {"thumbcache_16.db", "thumbcache_32.db", "thumbcache_48.db", "thumbcache_96.db", "thumbcache_256.db"}) {
        const auto bytes = test::ReadFile(kWin10 / cache);
        const auto walk = WalkCache(TSpanSource(fmt::ByteSpan(bytes)));
        for (const auto& rec : walk.records) {
            if (!rec.header || rec.IsFree())
                continue;
            const auto found = map.Find(rec.header->hash);
            if (found.empty())
                continue;
            EXPECT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].order, TByteOrder::LittleEndian);
            resolved.emplace(cache, rec.offset, hex16(rec.header->hash), found[0].item->workId, found[0].item->path);
        }
    }
    const std::string desktop = "C:\\Users\\AndrewRathbun\\Desktop\\";
    const decltype(resolved) expected = {
        {"thumbcache_256.db", 160, "52ecd9da48a8b874", 246, desktop + "Microsoft Edge.lnk"},
        {"thumbcache_256.db", 248, "c6f91999e2920818", 607, desktop + "20220205193932_kape.cli"},
        {"thumbcache_256.db", 336, "f10539c586b3abad", 604, desktop + "kape.exe"},
        {"thumbcache_256.db", 424, "d3dcb165410d34e6", 334, desktop + "Targets\\CompoundTargetGuide.guide"},
        {"thumbcache_256.db", 512, "27764a18e80e9e62", 335, desktop + "Targets\\CompoundTargetTemplate.template"},
        {"thumbcache_256.db", 1792, "9866638c1f9c3893", 62, desktop + "New Text Document.txt"},
        {"thumbcache_48.db", 24, "14689f01a6e63900", 324, desktop + "Targets"},
        {"thumbcache_48.db", 9480, "4fe112e8f96d1525", 605, desktop + "Modules"},
    };
    EXPECT_EQ(resolved, expected);
    const auto item = map.Find(0x14689f01a6e63900)[0].item;
    EXPECT_EQ(item->url, "file:C:/Users/AndrewRathbun/Desktop/Targets");
    EXPECT_EQ(item->name, "Targets");
}

// Copies of the real index with one header field changed, and files that only look like
// one: a German reason naming the cause and the remedy, never a crash or a hang.
TEST(WindowsEdb, UnreadableDatabasesNameReasonAndRemedy) {
    TSearchFolder dir;
    const auto real = test::ReadFile(kWin10 / "Windows.edb");
    const auto write = [&](const std::string& name, const test::Bytes& bytes) {
        const auto p = dir.Work() / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    };
    const auto patched = [&](std::size_t at, std::uint32_t v) {
        test::Bytes b = real;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        test::Bytes bytes;
        std::vector<const char*> reasonParts;
    };
    test::Bytes noise(256 * 1024);
    std::uint32_t x = 15;
    for (auto& b : noise)
        b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    const test::Bytes sig = {0, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89};
    std::copy(sig.begin(), sig.end(), noise.begin());
    for (std::size_t i = 52; i < 56; ++i)
        noise[i] = i == 52 ? 3 : 0; // claims a clean shutdown
    for (std::size_t i = 232; i < 236; ++i)
        noise[i] = 0;
    const std::vector<Case> cases = {
        {"dirty", patched(52, 2), {"nicht sauber heruntergefahren", "Abhilfe", "sauber heruntergefahrene Kopie"}},
        {"windows11", patched(232, 0xE6), {"Windows 11", "Abhilfe"}},
        {"header only", test::Bytes(real.begin(), real.begin() + 100), {"keine vollständige ESE-Datenbank"}},
        {"truncated", test::Bytes(real.begin(), real.begin() + 3 * 32768), {"Windows.edb"}},
        {"noise", noise, {"Windows.edb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = dir.Read(write(std::string(c.name) + ".edb", c.bytes));
        EXPECT_FALSE(r.ok);
        for (const char* part : c.reasonParts)
            EXPECT_NE(r.why.find(part), std::string::npos) << r.why;
    }
}

} // namespace
} // namespace orv::search
