// A cache held by another program for real (Windows share modes). Elsewhere the lock is
// simulated through the open seam (VLThumbsDBTest.cpp).
#ifdef _WIN32
#include "CacheWriter.h"
#include "TestEnv.h"
#include "VLThumbsDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class RealLockTest : public ::testing::Test {
protected:
    test::TScratchDir dir;
    fs::path tmp = dir / u"t\u00e9mp";
    std::optional<test::TScopedTempDir> tmpEnv;
    fs::path cache = dir / u"thumbcache_\u65e5\u672c_256.db";
    Bytes bytes;

    void SetUp() override {
        fs::create_directory(tmp);
        tmpEnv.emplace(tmp);
        test::TCacheLayout layout;
        Bytes png(40, 0x42);
        png[0] = 0x89;
        png[1] = 0x50;
        layout.records = {{u"a", png}, {u"b", png}};
        bytes = test::BuildCache(layout);
        test::WriteFile(cache, bytes);
    }
    bool tempEmpty() const { return fs::is_empty(tmp); }
    static HANDLE hold(const fs::path& p, DWORD access, DWORD share) {
        return ::CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

// Share mode 0 refuses our open and the copy alike: the answer is "unknown", an empty
// index, nothing left in the temporary folder, the cache unchanged.
TEST_F(RealLockTest, ExclusiveHolderGivesAnEmptyIndexAndNoCopy) {
    HANDLE h = hold(cache, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(TVLThumbsDB::IsKnownThumbDB(cache));
    {
        const auto db = TVLThumbsDB::CreateBuffered(cache);
        EXPECT_EQ(db->NumThumbs(), 0);
        EXPECT_FALSE(db->IsTemp());
        EXPECT_EQ(db->ThumbFile(), cache);
        EXPECT_EQ(db->TempFileName().filename(), cache.filename());
        EXPECT_EQ(db->TempFileName().parent_path().parent_path(), tmp);
    }
    EXPECT_TRUE(tempEmpty());
    ::CloseHandle(h);
    EXPECT_EQ(test::ReadFile(cache), bytes);
    EXPECT_TRUE(TVLThumbsDB::IsKnownThumbDB(cache));
    EXPECT_EQ(TVLThumbsDB::CreateBuffered(cache)->NumThumbs(), 2);
}

// The owner goes on writing while we read: the deny-none open succeeds, no copy.
TEST_F(RealLockTest, SharingWriterDoesNotNeedACopy) {
    HANDLE h = hold(cache, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(TVLThumbsDB::IsKnownThumbDB(cache));
    const auto db = TVLThumbsDB::CreateBuffered(cache);
    EXPECT_EQ(db->NumThumbs(), 2);
    EXPECT_FALSE(db->IsTemp());
    EXPECT_TRUE(db->GetThumbStream(1).has_value());
    EXPECT_TRUE(tempEmpty());
    ::CloseHandle(h);
}

} // namespace
} // namespace orv
#endif
