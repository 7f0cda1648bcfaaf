// Evidence is never changed: every public operation of the reader, of decoding and of
// the command line, over a sound and a hostile cache, readable or locked, leaves the
// cache's bytes and modification time as they were, and leaves no temporary copy. A
// copy made for a locked cache is overwritten before it is removed, also when an error
// escapes while it is in use.
//
// The window's operations (browse, page, save one, save all) run through the same
// helpers (tests/support/Evidence.h) in the window's own suite.
#include "CacheWriter.h"
#include "Evidence.h"
#include "OrvantaCli.h"
#include "Pictures.h"
#include "TestEnv.h"
#include "ThumbGraphics.h"
#include "VLBaseUtils.h"
#include "VLThumbsDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes smallJpeg() { return test::EncodePicture(test::DrawPicture(10, 6, 7), test::TPictureFormat::Jpeg); }

struct TCacheKind {
    const char* what;
    bool hostile; // ends in a record whose name runs past the end: Create raises
};

struct TOp {
    const char* what;
    std::function<void(const fs::path& cache, const fs::path& work)> run;
};

int cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    return cli::Run(args, out, err);
}

void readEveryEntry(const TVLThumbsDB& db) {
    for (std::int32_t i = 0; i < db.NumThumbs(); ++i) {
        (void)db.GetThumbStream(i);
        (void)db.ReadThumbData(i);
    }
    (void)db.GetThumbStream(db.NumThumbs());
}

// Every public operation that reads a cache. Exceptions may escape; they are part of
// the test.
const std::vector<TOp>& Operations() {
    static const std::vector<TOp> ops = {
        {"IsKnownThumbDB", [](const fs::path& c, const fs::path&) { (void)TVLThumbsDB::IsKnownThumbDB(c); }},
        {"CreateBuffered and every stream",
         [](const fs::path& c, const fs::path&) { readEveryEntry(*TVLThumbsDB::CreateBuffered(c)); }},
        {"Create and every stream",
         [](const fs::path& c, const fs::path&) { readEveryEntry(*TVLThumbsDB::Create(c)); }},
        {"a negative index escapes while the database is open",
         [](const fs::path& c, const fs::path&) { (void)TVLThumbsDB::CreateBuffered(c)->GetThumbStream(-1); }},
        {"GetThumbGraphic of every entry and SaveToFile",
         [](const fs::path& c, const fs::path& work) {
             const auto db = TVLThumbsDB::CreateBuffered(c);
             for (std::int32_t i = 0; i < db->NumThumbs(); ++i) {
                 std::u16string name;
                 if (const auto g = GetThumbGraphic(*db, i, name))
                     g->SaveToFile(work / fs::path(RandomAlphaNumString(12) + g->DefaultExtension()));
             }
         }},
        {"cli index in every format",
         [](const fs::path& c, const fs::path&) {
             for (const char* f : {"text", "csv", "json"})
                 (void)cli({"index", c.string(), "--format", f});
         }},
        {"cli extract",
         [](const fs::path& c, const fs::path& work) {
             (void)cli({"extract", c.string(), work.string()});
         }},
        {"cli extract with entry names and a manifest",
         [](const fs::path& c, const fs::path& work) {
             (void)cli({"extract", "--all", "--names", "entry", "--manifest", (work / "m.csv").string(), c.string(),
                        work.string()});
         }},
        {"cli info and report in every format",
         [](const fs::path& c, const fs::path& work) {
             (void)cli({"info", c.string()});
             (void)cli({"report", c.string(), "--decode"});
             (void)cli({"report", c.string(), "--format", "json", "--out", (work / "r.json").string()});
         }},
    };
    return ops;
}

class EvidenceTest : public ::testing::TestWithParam<std::tuple<TCacheKind, bool>> {
protected:
    test::TScratchDir dir;
    fs::path tmp = dir / "tmp";
    std::optional<test::TScopedTempDir> tmpEnv;
    fs::path cache;

    void SetUp() override {
        fs::create_directory(tmp);
        tmpEnv.emplace(tmp);
        test::TCacheLayout layout;
        layout.records = {{u"8f3a2c0d1e4b5a69", test::MakePng(9, 7)},
                          {u"", smallJpeg(), 8},
                          {u"bmp", test::MakeBmp(5, 5)},
                          {u"broken", Bytes{0xFF, 0xD8, 0xFF}},
                          {u"past-end", test::MakePng(2, 2)}};
        layout.records.back().dataLength = 100000;
        if (std::get<0>(GetParam()).hostile) {
            layout.records.push_back({u"name-past-end", test::MakePng(2, 2)});
            layout.records.back().nameLength = 0x7FFFFFFF;
        }
        cache = dir / "thumbcache_96.db";
        test::WriteFile(cache, test::BuildCache(layout));
    }
};

TEST_P(EvidenceTest, EveryOperationLeavesTheCacheAsItWas) {
    const bool locked = std::get<1>(GetParam());
    const auto before = test::TEvidenceFingerprint::Of(cache);
    int n = 0;
    for (const auto& op : Operations()) {
        SCOPED_TRACE(op.what);
        const fs::path work = dir / ("out" + std::to_string(n++));
        fs::create_directory(work);
        std::optional<test::TLockedCache> lock;
        if (locked)
            lock.emplace(cache, tmp, dir / ("witness" + std::to_string(n)));
        const std::string escaped = test::RunEvidenceOp([&] { op.run(cache, work); });
        EXPECT_EQ(test::TEvidenceFingerprint::Of(cache), before) << "escaped: " << escaped;
        EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary copy was left behind";
        if (locked && op.what != std::string("IsKnownThumbDB")) {
            EXPECT_GT(lock->CopyOpens(), 0) << "the locked cache was not read through a copy";
            EXPECT_TRUE(lock->SomeCopyWasWiped(before.bytes.size(), WipePattern));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Caches, EvidenceTest,
                         ::testing::Combine(::testing::Values(TCacheKind{"sound", false}, TCacheKind{"hostile", true}),
                                            ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).what) +
                                    (std::get<1>(p.param) ? "_locked" : "_readable");
                         });

// A locked cache is copied once per run, however many passes the command makes over it.
TEST(EvidenceCopies, ALockedCacheIsCopiedOncePerRun) {
    test::TScratchDir dir;
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    test::TScopedTempDir tmpEnv(tmp);
    test::TCacheLayout layout;
    layout.records = {{u"a", test::MakePng(4, 4)}, {u"b", smallJpeg()}};
    const fs::path cache = dir / "thumbcache_16.db";
    test::WriteFile(cache, test::BuildCache(layout));
    const std::vector<std::vector<std::string>> runs = {
        {"index", cache.string()},
        {"info", cache.string()},
        {"extract", cache.string(), "OUT"},
        {"extract", "--all", "--names", "entry", "--manifest", "OUT/m.csv", cache.string(), "OUT"},
        {"report", cache.string(), "--decode"},
        {"report", cache.string(), "--format", "html", "--out", "OUT/report.html"},
    };
    int n = 0;
    for (auto args : runs) {
        const fs::path out = dir / ("out" + std::to_string(++n));
        fs::create_directory(out);
        for (auto& a : args)
            if (a.rfind("OUT", 0) == 0)
                a = (out / a.substr(std::min<std::size_t>(a.size(), 4))).string();
        SCOPED_TRACE(args[0] + " #" + std::to_string(n));
        test::TLockedCache lock(cache, tmp, dir / ("w" + std::to_string(n)));
        std::ostringstream o, e;
        EXPECT_EQ(cli::Run(args, o, e), cli::ExitOk) << e.str();
        EXPECT_EQ(lock.DistinctCopies(), 1);
        EXPECT_TRUE(fs::is_empty(tmp));
    }
    {
        // The window's way: check, then index, over one opening.
        test::TLockedCache lock(cache, tmp, dir / "wdb");
        std::error_code readError;
        TEvidenceAttempt attempt;
        auto ev = TEvidenceFile::Open(cache, attempt);
        ASSERT_TRUE(ev);
        EXPECT_TRUE(TVLThumbsDB::IsKnownThumbDB(*ev, readError));
        const auto db = TVLThumbsDB::CreateBuffered(std::move(ev));
        EXPECT_TRUE(db->IsTemp());
        EXPECT_EQ(db->NumThumbs(), 2);
        EXPECT_TRUE(db->GetThumbStream(1).has_value());
        EXPECT_EQ(lock.DistinctCopies(), 1);
    }
    EXPECT_TRUE(fs::is_empty(tmp));
}

// A copy that becomes unreadable while the database object uses it: extraction raises
// (GetThumbGraphic) or answers none (GetThumbStream), the command line reports a read
// error, and the copy is still wiped and removed with the object.
TEST(EvidenceErrors, CopyIsWipedWhenExtractionFailsMidway) {
    test::TScratchDir dir;
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    test::TScopedTempDir tmpEnv(tmp);
    test::TCacheLayout layout;
    layout.records = {{u"a", test::MakePng(4, 4)}, {u"b", test::MakePng(5, 5)}};
    const fs::path cache = dir / "thumbcache_16.db";
    test::WriteFile(cache, test::BuildCache(layout));
    const auto before = test::TEvidenceFingerprint::Of(cache);
    const fs::path out = dir / "out";
    fs::create_directory(out);

    {
        // Opens of the copy: the walk, then extraction of entry 0, then entry 1 fails.
        test::TLockedCache lock(cache, tmp, dir / "w1", 3);
        std::string escaped = test::RunEvidenceOp([&] {
            const auto db = TVLThumbsDB::CreateBuffered(cache);
            std::u16string name;
            EXPECT_TRUE(GetThumbGraphic(*db, 0, name));
            (void)GetThumbGraphic(*db, 1, name);
        });
        EXPECT_NE(escaped, "") << "the open error of the copy passes to the caller";
        EXPECT_TRUE(lock.SomeCopyWasWiped(before.bytes.size(), WipePattern));
    }
    {
        // The one copy for the check and the walk; then the export workers' opens fail,
        // and the first entry in order reports the read error.
        test::TLockedCache lock(cache, tmp, dir / "w2", 2);
        std::ostringstream o, e;
        EXPECT_EQ(cli::Run({"extract", cache.string(), out.string()}, o, e), cli::ExitFailure);
        EXPECT_NE(e.str().find("Lesefehler bei Bild 0"), std::string::npos) << e.str();
        EXPECT_TRUE(fs::is_empty(out));
        EXPECT_TRUE(lock.SomeCopyWasWiped(before.bytes.size(), WipePattern));
    }
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(test::TEvidenceFingerprint::Of(cache), before);
}

} // namespace
} // namespace orv
