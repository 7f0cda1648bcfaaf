// The one export path and save-all's worker pool, with a stand-in decoder: which entries
// a policy takes, what is written, and that the pool hands entries out in entry order
// while several threads check them.
#include "CacheWriter.h"
#include "ExportPool.h"
#include "FileIO.h"
#include "ThumbExport.h"
#include "VLThumbsDB.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Answers "decodes" for data whose third byte is even; records which threads asked.
class TParityDecoder final : public TThumbDecoder {
public:
    bool Decodes(std::span<const std::uint8_t> data) const override {
        ++FCalls;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FThreads.insert(std::this_thread::get_id());
        }
        // Uneven work, so that workers finish out of order.
        if (data.size() > 3 && data[3] % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        return data.size() > 2 && data[2] % 2 == 0;
    }
    int Calls() const { return FCalls; }
    std::size_t Threads() const {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FThreads.size();
    }

private:
    mutable std::atomic<int> FCalls{0};
    mutable std::mutex FMutex;
    mutable std::set<std::thread::id> FThreads;
};

Bytes entryData(int i) {
    return Bytes{0x89, 0x50, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), 0x11};
}

class ExportTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    fs::path cacheFile = dir / "thumbcache_256.db";
    fs::path out = dir / "out";
    TParityDecoder decoder;

    std::unique_ptr<TVLThumbsDB> makeCache(int n, Bytes extra = {}) {
        test::TCacheLayout layout;
        for (int i = 0; i < n; ++i)
            layout.records.emplace_back(u"e", entryData(i));
        if (!extra.empty())
            layout.records.emplace_back(u"x", extra);
        test::WriteFile(cacheFile, test::BuildCache(layout));
        fs::create_directories(out);
        return TVLThumbsDB::CreateBuffered(cacheFile);
    }
};

TEST_F(ExportTest, ThePolicyDecidesWhichEntriesAreWrittenAndTheBytesAreTheStoredOnes) {
    const auto db = makeCache(4, Bytes{0xFF}); // a fifth entry: one byte, never decodable
    const TExportPolicy decodable;
    TExportPolicy every;
    every.Which = TExportSelection::EveryWithData;
    const std::regex name("[A-Za-z0-9]{12}\\.(png|bmp)");
    struct Case {
        int index;
        const TExportPolicy& policy;
        bool written;
    };
    for (const Case& c : {Case{0, decodable, true}, Case{1, decodable, false}, Case{4, decodable, false},
                          Case{1, every, true}, Case{4, every, true}, Case{5, every, false}}) {
        SCOPED_TRACE(c.index);
        const auto path = ExportThumb(*db, c.index, out, c.policy, decoder);
        ASSERT_EQ(path.has_value(), c.written);
        if (!path)
            continue;
        EXPECT_EQ(path->parent_path(), out);
        EXPECT_TRUE(std::regex_match(path->filename().string(), name)) << *path;
        EXPECT_EQ(test::ReadFile(*path), c.index == 4 ? Bytes{0xFF} : entryData(c.index));
        EXPECT_EQ(path->extension(), c.index == 4 ? ".bmp" : ".png");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

TEST_F(ExportTest, FailuresReachTheCallerWhenTheEntryIsWritten) {
    const auto db = makeCache(2);
    // A negative index is refused by the reader; the failure waits for the write.
    TThumbDataReader reader(*db);
    const TExportCandidate bad = SelectForExport(reader, -1, {}, decoder);
    EXPECT_TRUE(bad.Failure);
    EXPECT_THROW(WriteExport(bad, out, {}), std::out_of_range);
    // A folder that is gone: the write fails with the system's error.
    EXPECT_THROW(ExportThumb(*db, 0, dir / "gone", {}, decoder), std::system_error);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ExportTest, ThePoolHandsOutEveryEntryInOrderWhileSeveralThreadsCheck) {
    constexpr int N = 300;
    const auto db = makeCache(N);
    {
        TExportPool pool(*db, N, {}, decoder, 3);
        for (int i = 0; i < N; ++i) {
            const TExportCandidate c = pool.Next();
            ASSERT_EQ(c.Index, i);
            EXPECT_FALSE(c.Failure);
            ASSERT_EQ(c.Data.has_value(), i % 2 == 0) << i;
            if (c.Data) {
                EXPECT_EQ(*c.Data, entryData(i));
            }
        }
    }
    EXPECT_EQ(decoder.Calls(), N) << "each entry checked once";
    // The program's pool has a thread per core but one; the caller helps while it waits.
    EXPECT_GE(decoder.Threads(), std::min<std::size_t>(3, TWorkerPool::Shared().Size() + 1));
}

TEST_F(ExportTest, AStoppedPoolReadsNoFurtherThanItsWindow) {
    constexpr int N = 2000;
    const auto db = makeCache(N);
    {
        TExportPool pool(*db, N, {}, decoder, 2);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(pool.Next().Index, i);
    } // cancelled after the fifth image
    EXPECT_LT(decoder.Calls(), 5 + 64) << "the workers stay a bounded distance ahead";

    TExportPool empty(*db, 0, {}, decoder);
}

} // namespace
} // namespace orv
