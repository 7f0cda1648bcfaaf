// Reading a search index under a job: rows counted as they are read, and a cancel that
// gives no map at all rather than a part of one.
#include "Job.h"
#include "ReportPaths.h"
#include "SearchTestSupport.h"
#include "WindowsDbFixture.h"

#include <gtest/gtest.h>

namespace orv::search {
namespace {

const std::filesystem::path kWin10 = std::filesystem::path(ORV_TESTDATA_DIR) / "search-win10";

TEST(IndexJob, BothReadersCountTheirRowsAndStopWhenCancelled) {
    test::TSearchFolder dir;
    const auto db = dir.Work() / "Windows.db";
    {
        test::TWindowsDbFixture f(db);
        f.StandardProperties();
        for (int i = 1; i <= 40; ++i)
            f.Item(i, 0x1000 + static_cast<std::uint64_t>(i), "C:\\bild" + std::to_string(i) + ".png");
    }
    for (const auto& file : {db, kWin10 / "Windows.edb"}) {
        SCOPED_TRACE(file.string());
#ifdef ORV_NO_EDB_READER
        if (file.extension() == ".edb")
            continue; // this build has no Windows.edb reader
#endif
        std::string why;
        TJob job;
        const auto map = LoadSearchIndex(file, why, nullptr, nullptr, &job);
        ASSERT_TRUE(map) << why;
        EXPECT_GE(job.Done(), map->Items().size()) << "every item came from a row that was counted";
        if (job.Total() > 0) {
            EXPECT_EQ(job.Done(), job.Total());
        }

        TJob cancelled;
        cancelled.Cancel();
        why.clear();
        EXPECT_FALSE(LoadSearchIndex(file, why, nullptr, nullptr, &cancelled));
        EXPECT_EQ(why, "abgebrochen");
    }
}

} // namespace
} // namespace orv::search
