// The report's long loops under a job: progress up to the file's size, and a cancel that
// gives no report and leaves no file of the HTML report behind.
#include "CacheReport.h"
#include "CacheWriter.h"
#include "FormatWriter.h"
#include "HtmlReport.h"
#include "Job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace orv::report {
namespace {

namespace fs = std::filesystem;

class ReportJob : public ::testing::Test {
protected:
    test::TScratchDir dir;
    fs::path cache = dir / "thumbcache_96.db";
    void SetUp() override {
        test::TFullCache c;
        for (std::uint64_t i = 0; i < 600; ++i)
            c.records.push_back({0x1000 + i, u"id", test::MakeBmp(2, 2, static_cast<std::uint8_t>(i))});
        test::WriteFile(cache, test::BuildFullCache(c));
    }
};

TEST_F(ReportJob, ABuildReportsItsProgressAndStopsWhenCancelled) {
    std::string why;
    const auto plain = BuildFileReport(cache, "x", {}, why);
    ASSERT_TRUE(plain) << why;

    TJob job;
    TReportOptions o;
    o.job = &job;
    const auto watched = BuildFileReport(cache, "x", o, why);
    ASSERT_TRUE(watched) << why;
    EXPECT_EQ(watched->rows.size(), plain->rows.size()) << "a job changes nothing of the rows";
    EXPECT_EQ(job.Total(), fs::file_size(cache));
    EXPECT_EQ(job.Done(), job.Total());

    // Cancelled before, or by a record's data on any core while the walk goes on.
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before);
        TJob cancelled;
        if (before)
            cancelled.Cancel();
        TReportOptions c;
        c.job = &cancelled;
        c.fileSha256 = before; // the first pass over the file stops too
        std::atomic<int> seen{0};
        c.onRecordData = [&](const TReportOptions::TRecordData&) {
            if (++seen == 50)
                cancelled.Cancel();
        };
        why.clear();
        EXPECT_FALSE(BuildFileReport(cache, "x", c, why));
        EXPECT_EQ(why, "abgebrochen");
        EXPECT_LT(seen.load(), 600) << "the rest of the records are not examined";
    }
}

TEST_F(ReportJob, AnHtmlReportIsWholeOrNotThere) {
    std::string why;
    TReportOptions ro;
    const auto r = BuildFileReport(cache, "x", ro, why);
    ASSERT_TRUE(r) << why;
    const std::vector<THtmlInput> inputs = {{&*r, ""}};

    TJob job;
    const fs::path page = dir / "report.html";
    const THtmlResult ok = WriteHtmlReport(page, inputs, {}, job);
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.filesSaved, 600u);
    EXPECT_EQ(job.Total(), r->rows.size());
    EXPECT_EQ(job.Done(), job.Total());

    // Cancelled: the run stops before its first file and removes the folder it made.
    TJob cancelled;
    cancelled.Cancel();
    const fs::path second = dir / "second.html";
    const THtmlResult stopped = WriteHtmlReport(second, inputs, {}, cancelled);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.ok);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(HtmlFilesFolder(second)));
}

} // namespace
} // namespace orv::report
