/*
 * Exercises the reading of Windows.edb on three kinds of input: a real Windows 10 index, altered
 * copies of it, and databases built in code. The real file is loaded into memory, changed there
 * and written to a folder of the test's own, so the test data itself stays as it was. Some tests
 * read through TSearchFolder, which also checks for a reason on failure and for leftover copies.
 * Others create the reader directly, because they ask it for its health once Read has run. The
 * remaining test formats hand-made health values without any database.
 */
#include "CacheWriter.h"
#include "EseWriter.h"
#include "RecordWalk.h"
#include "SearchTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace orv::search {
namespace {

using test::TSearchFolder;

const std::filesystem::path kWin10 = std::filesystem::path(ORV_TESTDATA_DIR) / "search-win10";

// Pads with zeros to 16 digits, so a hash with leading zeros keeps them and matches the text in
// the expected table; the 17th byte holds the terminator. The cast is needed because %llx takes an
// unsigned long long, which std::uint64_t need not be.
std::string hex16(std::uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

// The public Windows 10 pair: one machine's caches and its cleanly shut-down index.
TEST(WindowsEdb, Windows10PairResolvesItsEightRecords) {
    TSearchFolder dir;
    // Taken before the read, so the comparison after it shows that reading changed no byte of the
    // evidence file.
    const auto before = test::ReadFile(kWin10 / "Windows.edb");
    const auto r = dir.Read(kWin10 / "Windows.edb");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(test::ReadFile(kWin10 / "Windows.edb"), before);
    EXPECT_EQ(r.items.size(), 911u);
    const TThumbnailIdMap map(r.items);

    // cache, record offset, hash, work id, path of every record that resolves.
    std::set<std::tuple<std::string, std::uint64_t, std::string, std::int64_t, std::string>> resolved;
    // Caches 16, 32 and 96 have no row in the expected table, so this loop also checks that none
    // of their records resolves to an item by accident.
    for (const char* cache :
         {"thumbcache_16.db", "thumbcache_32.db", "thumbcache_48.db", "thumbcache_96.db", "thumbcache_256.db"}) {
        const auto bytes = test::ReadFile(kWin10 / cache);
        const auto walk = WalkCache(TSpanSource(fmt::ByteSpan(bytes)));
        for (const auto& rec : walk.records) {
            // Without a parsed header there is no hash to look up, and the header test has to come
            // first because the lines below dereference it.
            if (!rec.header || rec.IsFree())
                continue;
            const auto found = map.Find(rec.header->hash);
            if (found.empty())
                continue;
            // At least one match is certain here, so found[0] exists even if this check fails.
            // More than one would mean that the record cannot be tied to a single item.
            EXPECT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].order, TByteOrder::LittleEndian);
            resolved.emplace(cache, rec.offset, hex16(rec.header->hash), found[0].item->workId, found[0].item->path);
        }
    }
    const std::string desktop = "C:\\Users\\AndrewRathbun\\Desktop\\";
    // Both sides are sets, so the order of these rows does not matter, but a missing or an
    // additional record fails the comparison.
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
    // The URL is expected with forward slashes, unlike the path of the same item in the table
    // above, so the two cannot be swapped unnoticed.
    EXPECT_EQ(item->url, "file:C:/Users/AndrewRathbun/Desktop/Targets");
    EXPECT_EQ(item->name, "Targets");
}

// Copies of the real index cut short, and files that only look like one: a German reason,
// never a crash or a hang.
TEST(WindowsEdb, UnreadableDatabasesNameReasonAndRemedy) {
    TSearchFolder dir;
    const auto real = test::ReadFile(kWin10 / "Windows.edb");
    const auto write = [&](const std::string& name, const test::Bytes& bytes) {
        const auto p = dir.Work() / name;
        // The stream is a temporary that is destroyed at the end of this statement. The file is
        // therefore flushed and closed before its path is returned and read.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    };
    struct Case {
        const char* name;
        test::Bytes bytes;
        std::vector<const char*> reasonParts;
    };
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the shift by 16 avoids the low bits of such a generator,
    // which repeat after short periods.
    test::Bytes noise(256 * 1024);
    std::uint32_t x = 15;
    for (auto& b : noise)
        b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    const test::Bytes sig = {0, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89};
    // With these opening bytes and the state set below, the noise resembles a database at its
    // start, and the random content lies behind that.
    std::copy(sig.begin(), sig.end(), noise.begin());
    for (std::size_t i = 52; i < 56; ++i)
        noise[i] = i == 52 ? 3 : 0; // claims a clean shutdown
    // This is the field that the revision case in the next test changes; zero replaces the random
    // value there.
    for (std::size_t i = 232; i < 236; ++i)
        noise[i] = 0;
    // 100 bytes end before the field at offset 232. Three pages of 32768 bytes keep the header,
    // its second copy at 32768 and one page more. The files written are named truncated.edb and
    // noise.edb, so finding "Windows.edb" in the reason depends on the message and not on the name
    // given here.
    const std::vector<Case> cases = {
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

// A dirty shutdown (the usual state of evidence) or a newer revision in the header: the
// index reads as the clean one does, and the reader says which state it found.
TEST(WindowsEdb, DirtyOrNewerDatabasesReadAndTellTheirState) {
    TSearchFolder dir;
    const auto real = test::ReadFile(kWin10 / "Windows.edb");
    const auto clean = dir.Read(kWin10 / "Windows.edb");
    ASSERT_TRUE(clean.ok) << clean.why;
    // The state is the value Health must report after the change, not one that the test writes
    // itself.
    struct Case {
        const char* name;
        std::function<void(test::Bytes&)> change;
        std::uint32_t state;
    };
    const std::vector<Case> cases = {
        {"dirty", [](test::Bytes& b) { test::ese::SetState(b, 2); }, 2},
        {"dirty, checksums left stale",
         [](test::Bytes& b) {
             // The state goes from 3 to 2 in both header copies while their checksums stay as they
             // were. The index must still read in full and report 2.
             b[52] = 2;
             b[32768 + 52] = 2;
         },
         2},
        {"windows11 revision",
         [](test::Bytes& b) {
             // Here both checksums are renewed after the change, so the revision is the only
             // difference and the state stays 3.
             b[232] = 0xE6;
             b[32768 + 232] = 0xE6;
             test::ese::FixHeaderChecksum(b, 0);
             test::ese::FixHeaderChecksum(b, 1);
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy, so changes do not add up from one case to the next.
        test::Bytes b = real;
        c.change(b);
        const auto p = dir.Work() / (std::string(c.name) + ".edb");
        test::WriteFile(p, b);
        // Created directly because the result of TSearchFolder::Read carries no health.
        const auto reader = MakeWindowsEdbReader(p);
        std::vector<TIndexItem> items;
        TReadStats stats;
        std::string why;
        ASSERT_TRUE(reader->Read(items, stats, why)) << why;
        // Has to stop the test on a mismatch, since the loop indexes both lists with the same i.
        // It also requires the same order as the clean read.
        ASSERT_EQ(items.size(), clean.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].workId, clean.items[i].workId);
            EXPECT_EQ(items[i].idLe, clean.items[i].idLe);
            EXPECT_EQ(items[i].path, clean.items[i].path);
        }
        const auto h = reader->Health();
        EXPECT_TRUE(h.known);
        EXPECT_EQ(h.state, c.state);
        EXPECT_EQ(h.stateText, c.state == 2 ? "unsauber beendet" : "sauber beendet");
        EXPECT_EQ(h.skippedPages, 0u);
        // Accepts either verdict on the header, but no further damage: a loop or an unreadable
        // entry would add its own part to the text.
        EXPECT_EQ(HealthText(h), h.stateText + (h.headerDamaged ? ", Dateikopf beschädigt" : ""));
        EXPECT_EQ(StateCode(h), c.state == 2 ? "dirty_shutdown" : "clean_shutdown");
    }
}

// What the examiner reads of a damaged index: the state first, then each kind of damage
// that was found, in the singular where there is one.
TEST(WindowsEdb, HealthTextNamesTheStateAndEveryDamage) {
    struct Case {
        TIndexHealth health;
        const char* text;
        const char* code;
    };
    // The last four values are header damage, skipped pages, loops and unreadable entries, filled
    // in by position, so reordering the fields of TIndexHealth changes what these rows mean. A
    // count of zero adds no text: 1, 0, 2 names one page and two entries but no loop. A state
    // without a name of its own, such as 9, gets its number as code.
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{true, 3, "sauber beendet"}, "sauber beendet", "clean_shutdown"},
        {{true, 2, "unsauber beendet", true, 1, 0, 2},
         "unsauber beendet, Dateikopf beschädigt, 1 Seite übersprungen, 2 Einträge unlesbar",
         "dirty_shutdown"},
        {{true, 9, "unbekannter Zustand 9", false, 3, 1, 1},
         "unbekannter Zustand 9, 3 Seiten übersprungen, 1 Schleife im Baum, 1 Eintrag unlesbar",
         "state_9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HealthText(c.health), c.text);
        EXPECT_EQ(StateCode(c.health), c.code);
    }
}

// The timeline fields come from the item's own columns; a page that fails its checksum
// costs its rows, is counted, and the read goes on.
TEST(WindowsEdb, DatesSizesAndSkippedPages) {
    TSearchFolder dir;
    const auto reader = MakeWindowsEdbReader(kWin10 / "Windows.edb");
    std::vector<TIndexItem> items;
    TReadStats stats;
    std::string why;
    ASSERT_TRUE(reader->Read(items, stats, why)) << why;
    EXPECT_TRUE(reader->Health().Clean());
    // Work id 324 is the Targets folder that the first test resolves from a cache record.
    const auto it = std::find_if(items.begin(), items.end(), [](const TIndexItem& i) { return i.workId == 324; });
    ASSERT_NE(it, items.end());
    // Stops the test if one of the four is absent, because they are dereferenced next.
    ASSERT_TRUE(it->modified && it->created && it->accessed && it->indexed);
    // All within 2019-2023, as FILETIMEs.
    for (const auto t : {*it->modified, *it->created, *it->accessed, *it->indexed}) {
        // A FILETIME counts steps of 100 ns since 1601, so a value in Unix seconds, around 1.6
        // billion, would fall far below this bound.
        EXPECT_GT(t, 131900000000000000ull);
        EXPECT_LT(t, 133500000000000000ull);
    }
    EXPECT_LE(*it->created, *it->modified);
    std::size_t sized = 0;
    for (const auto& i : items)
        sized += i.size.has_value();
    // A size is optional per item, so only a minimum is asked for.
    EXPECT_GT(sized, 100u);

    test::Bytes b = test::ReadFile(kWin10 / "Windows.edb");
    // PropertyStore's root is page 185 (objid 17); break its first leaf.
    const auto kids = test::ese::Children(b, 185);
    ASSERT_FALSE(kids.empty());
    // Only this one leaf is damaged; its siblings still deliver their rows, which is why exactly
    // one skipped page is expected below.
    test::ese::BreakPageChecksum(b, kids.front());
    const auto p = dir.Work() / "broken.edb";
    test::WriteFile(p, b);
    const auto broken = MakeWindowsEdbReader(p);
    std::vector<TIndexItem> fewer;
    // Losing a page must not turn into a failed read: the result stays true, and the loss shows
    // only in the item count and the health.
    ASSERT_TRUE(broken->Read(fewer, stats, why)) << why;
    EXPECT_LT(fewer.size(), items.size());
    EXPECT_EQ(broken->Health().skippedPages, 1u);
    EXPECT_FALSE(broken->Health().Clean());
}

// Databases written by code in the layouts no public file has: 4 and 8 KiB pages, the
// checksum of engines before Vista, and the extended 32 KiB layout.
TEST(WindowsEdb, BuiltDatabasesOfEveryPageLayoutReadBack) {
    TSearchFolder dir;
    std::vector<test::ese::TEdbItem> built;
    // Every seventh item gets id 0 and must not come back, which leaves 258 of 300. The others
    // have distinct ids because i is added to them: items 1 and 201 share the top byte 1 but end
    // in 1 and 201. Item 200 has a zero top byte and keeps the id 200.
    for (std::uint32_t i = 1; i <= 300; ++i)
        built.push_back({i, i % 7 ? 0x0100000000000000ull * (i % 200) + i : 0,
                         "C:\\Users\\Pr\\Bilder\\IMG_" + std::to_string(1000 + i) + ".jpg", 132900000000000000ull + i,
                         1000ull * i});
    struct Case {
        std::uint32_t pageSize;
        bool legacy;
    };
    for (const Case c : {Case{4096, false}, Case{4096, true}, Case{8192, false}, Case{32768, false}}) {
        SCOPED_TRACE(std::to_string(c.pageSize) + (c.legacy ? " legacy" : ""));
        // The suffix keeps the two cases with 4096-byte pages from sharing one file.
        const auto p = dir.Work() / ("built-" + std::to_string(c.pageSize) + (c.legacy ? "-legacy" : "") + ".edb");
        test::WriteFile(p, test::ese::BuildEdb(built, c.pageSize, c.legacy));
        const auto reader = MakeWindowsEdbReader(p);
        std::vector<TIndexItem> items;
        TReadStats stats;
        std::string why;
        ASSERT_TRUE(reader->Read(items, stats, why)) << why;
        EXPECT_TRUE(reader->Health().Clean());
        // Counts the items matched so far. The built list is walked in order and k moves only for
        // items with an id, so the reader has to return them in the order they were built.
        std::size_t k = 0;
        for (const auto& b : built) {
            if (!b.id)
                continue;
            ASSERT_LT(k, items.size());
            const auto& it = items[k++];
            EXPECT_EQ(it.workId, b.workId);
            EXPECT_EQ(it.idLe, b.id);
            EXPECT_EQ(it.path, b.path);
            EXPECT_EQ(it.url, "file:" + b.path);
            EXPECT_EQ(it.name, b.path.substr(b.path.rfind('\\') + 1));
            // Date and size are optional in the item read, so a missing value fails here as well
            // as a wrong one.
            EXPECT_EQ(it.modified, b.modified);
            EXPECT_EQ(it.size, b.size);
        }
        // Fails if the reader returned more than the items with an id, for example one of those
        // with id 0 at the end.
        EXPECT_EQ(k, items.size());
    }
}

} // namespace
} // namespace orv::search
