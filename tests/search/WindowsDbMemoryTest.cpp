// Hostile Windows.db files that try to make the reader hold more than any real index
// needs: values SQL computes on every read, values larger than any path, and a WAL of many
// frames. Each is read in a child process whose address space is capped (Linux).
#include "BoundedRun.h"
#include "SearchTestSupport.h"
#include "WindowsDbFixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace orv::search {
namespace {

using test::TSearchFolder;
using test::TWindowsDbFixture;

// Reads the index in a capped child: "ok <items> <bigValues> <cutTexts> <path sizes...>"
// or "fail <why>".
std::string boundedRead(const TSearchFolder& dir, const std::filesystem::path& file) {
    const auto result = test::RunBounded([&] {
        test::TScopedTempDir scoped(dir.Tmp());
        std::string why;
        const auto reader = OpenSearchIndex(file, why);
        std::vector<TIndexItem> items;
        TReadStats stats;
        if (!reader || !reader->Read(items, stats, why))
            return "fail " + why;
        std::ostringstream o;
        o << "ok " << items.size() << ' ' << stats.bigValues << ' ' << stats.cutTexts;
        for (const auto& it : items)
            o << ' ' << it.path.size();
        return o.str();
    });
    EXPECT_TRUE(std::filesystem::is_empty(dir.Tmp())) << "temporary copies left behind";
    return result.answer.value_or("died: " + result.failure);
}

void requireCap() {
    if (!test::AddressSpaceCapHolds())
        GTEST_SKIP() << "no address-space cap on this platform or build";
}

TEST(WindowsDbMemory, ComputedValuesAreRefusedBeforeAnyIsMade) {
    requireCap();
    TSearchFolder dir;
    const auto file = dir.Work() / "Windows.db";
    {
        // A few kilobytes that once made every path 16 MiB: Value computed by printf.
        TWindowsDbFixture db(file);
        db.StandardProperties();
        db.Exec("DROP TABLE SystemIndex_1_PropertyStore");
        db.Exec("CREATE TABLE SystemIndex_1_PropertyStore (WorkId INTEGER NOT NULL, ColumnId INTEGER NOT NULL, "
                "Raw BLOB, PRIMARY KEY (WorkId, ColumnId)) WITHOUT ROWID");
        db.Exec("BEGIN");
        for (int i = 1; i <= 400; ++i) {
            db.Exec("INSERT INTO SystemIndex_1_PropertyStore (WorkId, ColumnId, Raw) VALUES (" + std::to_string(i) +
                    ", 349, x'0102030405060708'), (" + std::to_string(i) + ", 33, NULL)");
        }
        db.Exec("COMMIT");
        // Added afterwards, so writing the fixture computes none of them.
        db.Exec("ALTER TABLE SystemIndex_1_PropertyStore ADD COLUMN Value BLOB GENERATED ALWAYS AS (CASE WHEN "
                "ColumnId = 349 THEN Raw ELSE printf('%.*c', 16000000, 'x') END) VIRTUAL");
    }
    ASSERT_LT(std::filesystem::file_size(file), 64u * 1024);
    const std::string r = boundedRead(dir, file);
    EXPECT_EQ(r.rfind("fail ", 0), 0u) << r;
    EXPECT_NE(r.find("berechnete Spalten"), std::string::npos) << r;
}

TEST(WindowsDbMemory, ValuesLargerThanAnyPathAreSkippedAndCounted) {
    requireCap();
    TSearchFolder dir;
    const auto file = dir.Work() / "Windows.db";
    const std::string fits(kMaxTextBytes, 'p'); // the longest path that is kept whole
    {
        TWindowsDbFixture db(file);
        db.StandardProperties();
        db.Exec("BEGIN");
        for (int i = 1; i <= 6; ++i) {
            db.Blob(i, TWindowsDbFixture::kId, TWindowsDbFixture::IdBytes(0x100 + static_cast<unsigned>(i)));
            // Text and blob values of 3 MiB: no path is that long.
            if (i % 2)
                db.Text(i, TWindowsDbFixture::kPath, std::string(3 << 20, 'x'));
            else
                db.Blob(i, TWindowsDbFixture::kPath, std::vector<std::uint8_t>(3 << 20, 0x41));
            // Just over the bound the reader loads at all (128 KiB).
            db.Blob(i, TWindowsDbFixture::kUrl, std::vector<std::uint8_t>((128 << 10) + 1, 0x41));
            db.Text(i, TWindowsDbFixture::kName, "bild.jpg");
        }
        db.Blob(7, TWindowsDbFixture::kId, TWindowsDbFixture::IdBytes(0x999));
        db.Text(7, TWindowsDbFixture::kPath, fits);
        // An id that is a 3 MiB blob: the row is skipped without being loaded.
        db.Blob(8, TWindowsDbFixture::kId, std::vector<std::uint8_t>(3 << 20, 0x42));
        db.Exec("COMMIT");
    }
    const std::string r = boundedRead(dir, file);
    std::istringstream in(r);
    std::string word;
    std::size_t items = 0, big = 0, cut = 0;
    in >> word >> items >> big >> cut;
    ASSERT_EQ(word, "ok") << r;
    EXPECT_EQ(items, 7u) << "every item with an 8-byte id is listed";
    EXPECT_EQ(big, 12u) << "6 paths and 6 URLs over the bound";
    EXPECT_EQ(cut, 0u);
    std::size_t size = 0, longest = 0;
    while (in >> size)
        longest = std::max(longest, size);
    EXPECT_EQ(longest, kMaxTextBytes) << "the longest real path still arrives whole";
}

TEST(WindowsDbMemory, AWalOfManyFramesIsReadWithinTheCap) {
    requireCap();
    TSearchFolder dir;
    const auto live = dir.Work() / "live";
    const auto evidence = dir.Work() / "evidence";
    std::filesystem::create_directories(live);
    std::filesystem::create_directories(evidence);
    {
        TWindowsDbFixture db(live / "Windows.db", "UTF-8", true);
        db.StandardProperties();
        db.Checkpoint();
        // One transaction per item: every one adds frames to the WAL, none is merged.
        for (int i = 1; i <= 3000; ++i)
            db.Item(i, 0x10000 + static_cast<std::uint64_t>(i), "C:\\Bilder\\bild " + std::to_string(i) + ".jpg");
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::copy_file(live / (std::string("Windows.db") + suffix),
                                       evidence / (std::string("Windows.db") + suffix));
    }
    ASSERT_GT(std::filesystem::file_size(evidence / "Windows.db-wal"), 8u << 20);
    const std::string r = boundedRead(dir, evidence / "Windows.db");
    EXPECT_EQ(r.rfind("ok 3000 0 0", 0), 0u) << r.substr(0, 200);
}

} // namespace
} // namespace orv::search
