// The job object every long loop reports into, used from several threads at once.
#include "Job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orv {
namespace {

// Checks that TJob can be shared by threads that count, fail, cancel and read it at once. Workers
// add units with AddDone and poll Cancelled, one thread changes phases, and a reader takes
// Snapshot. Fail keeps a single error, which ErrorText gives as text and Rethrow throws again.
// Cancelling and failing are separate states: neither sets the other.
TEST(Job, CountsFromManyThreadsAndKeepsTheFirstError) {
    TJob job;
    job.StartPhase("Bilder werden gespeichert", 8 * 10000);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::atomic<int> kept{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Holds the threads until all eight exist, so that their increments overlap instead of
            // running one after another.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 10000; ++i)
                job.AddDone();
            if (job.Fail("Fehler " + std::to_string(t)))
                ++kept;
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(job.Done(), 80000u) << "no increment is lost";
    EXPECT_EQ(kept.load(), 1) << "exactly one error is the first";
    ASSERT_TRUE(job.Failed());
    // Which thread wins is left to the scheduler, so only the common start of the text is checked.
    const std::string first = job.ErrorText();
    EXPECT_EQ(first.rfind("Fehler ", 0), 0u) << first;
    // A logic_error is no runtime_error, so the Rethrow check below would also notice if this
    // later error had replaced the first.
    EXPECT_FALSE(job.Fail(std::make_exception_ptr(std::logic_error("später"))));
    EXPECT_EQ(job.ErrorText(), first);
    EXPECT_THROW(job.Rethrow(), std::runtime_error);
    EXPECT_FALSE(job.Cancelled()) << "an error is no cancel request";
}

TEST(Job, ACancelFromAnotherThreadStopsWorkersAndSnapshotsStayConsistent) {
    TJob job;
    std::atomic<int> stopped{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            // A loop as the core's loops are: one unit, then the check.
            while (!job.Cancelled())
                job.AddDone();
            EXPECT_THROW(job.ThrowIfCancelled(), EJobCancelled);
            ++stopped;
        });
    // Phases change while a reader takes snapshots: each one pairs a phase with its own
    // total, never one phase's text with another's count.
    std::thread phases([&] {
        for (int i = 0; i < 2000; ++i)
            job.StartPhase(i % 2 ? "eins" : "zwei", i % 2 ? 1 : 2);
    });
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const TJob::TSnapshot s = job.Snapshot();
        // The reader may come before the first StartPhase, when no phase has a name yet.
        if (!s.phase.empty()) {
            EXPECT_EQ(s.total, s.phase == "eins" ? 1u : 2u) << s.phase;
            seen.insert(s.phase);
        }
    }
    phases.join();
    // Cancel is the workers' only way out of their loop; joining them before it would wait
    // forever.
    job.Cancel();
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(stopped.load(), 4);
    EXPECT_TRUE(job.Snapshot().cancelled);
    EXPECT_FALSE(job.Snapshot().failed);
}

TEST(Job, ErrorsOfAnyKindHaveAText) {
    struct NotStd {};
    TJob a, b, c;
    EXPECT_FALSE(a.Fail(std::exception_ptr())) << "no error is none";
    EXPECT_FALSE(a.Failed());
    EXPECT_EQ(a.Error(), nullptr);
    a.Fail(std::make_exception_ptr(std::out_of_range("zu weit")));
    EXPECT_EQ(a.ErrorText(), "zu weit");
    EXPECT_THROW(a.Rethrow(), std::out_of_range) << "the error itself, not a copy of its text";
    // This type has no what() to take a text from, yet the text must not be empty.
    b.Fail(std::make_exception_ptr(NotStd{}));
    EXPECT_FALSE(b.ErrorText().empty());
    EXPECT_NO_THROW(c.Rethrow());
}

} // namespace
} // namespace orv
