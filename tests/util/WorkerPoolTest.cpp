// The worker threads every command shares: how many, that an error escaping one reaches
// the caller instead of ending the program, and the ordered work every command feeds them.
#include "OrderedWork.h"
#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <thread>

namespace orv {
namespace {

// The expected count is rebuilt here from the machine and the environment, so the test holds on
// any host.
TEST(WorkerPool, CountIsBoundByCoresPiecesAndTheCap) {
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the
    // expectation at one thread.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // ORVANTA_THREADS, where the run sets it (the asan lane does), caps them further.
    if (const char* cap = std::getenv("ORVANTA_THREADS"); cap && std::atoi(cap) > 0)
        cores = std::min(cores, static_cast<unsigned>(std::atoi(cap)));
    EXPECT_EQ(TWorkerPool::Count(0), 0u);
    EXPECT_EQ(TWorkerPool::Count(1), 1u);
    EXPECT_EQ(TWorkerPool::Count(1000), cores);
    EXPECT_EQ(TWorkerPool::Count(1000, 1), 1u);
}

TEST(WorkerPool, EveryThreadRunsAndTheFirstEscapedErrorReachesJoin) {
    TWorkerPool pool;
    std::atomic<int> ran{0};
    ASSERT_EQ(pool.Start(3,
                         [&] {
                             // The atomic increment gives each thread its own number, so exactly
                             // one of the three throws, whichever comes second.
                             if (++ran == 2)
                                 throw std::runtime_error("kaputt");
                         }),
              3u);
    EXPECT_THROW(pool.Join(), std::runtime_error);
    EXPECT_EQ(ran.load(), 3);
    // Join empties the pool even when it throws, which is why the second Join finds nothing to
    // report.
    EXPECT_EQ(pool.Size(), 0u);
    EXPECT_NO_THROW(pool.Join()); // the error is handed over once
}

} // namespace
} // namespace orv

namespace orv {
namespace {

struct TSeen {};

// Each item is its number; the run doubles it and notes the thread.
struct TDoubling {
    // Guards only the set of thread ids: calls is atomic, and an item is doubled without the lock
    // because no other run holds it.
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> calls{0};
    void operator()(TSeen&, std::span<int* const> run) {
        for (int* v : run) {
            *v *= 2;
            ++calls;
        }
        const std::lock_guard g(lock);
        threads.insert(std::this_thread::get_id());
    }
};

TEST(OrderedWork, ItemsComeBackInOrderOnceEachWithOrWithoutPoolThreads) {
    TWorkerPool serving;
    serving.Serve(3);
    TWorkerPool none; // serves nothing: the caller does every run
    for (TWorkerPool* pool : {&serving, &none}) {
        TDoubling d;
        {
            // 1000 = 142 * 7 + 6, so the items do not divide evenly by the run limit and the last
            // six must come back too.
            TOrderedWork<int, TSeen> work([&](TSeen& s, std::span<int* const> run) { d(s, run); },
                                          TOrderedWorkLimits{.run = 7}, *pool);
            for (int i = 0; i < 1000; ++i)
                work.Add(i);
            // Half is taken one at a time, the rest in bulk: Finish must go on where Next stopped,
            // so rest[0] is 2 * 500 = 1000.
            for (int i = 0; i < 500; ++i)
                ASSERT_EQ(work.Next(), 2 * i);
            const std::vector<int> rest = work.Finish();
            ASSERT_EQ(rest.size(), 500u);
            for (int i = 0; i < 500; ++i)
                ASSERT_EQ(rest[static_cast<std::size_t>(i)], 2 * (500 + i));
        }
        // Read after the inner scope has destroyed the work, whose callback refers to d.
        EXPECT_EQ(d.calls.load(), 1000);
        // With a serving pool the threads that take part depend on scheduling, so only the empty
        // pool has a fixed answer.
        if (pool == &none) {
            EXPECT_EQ(d.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

TEST(OrderedWork, AnEscapedErrorStopsTheWorkAndReachesTheCaller) {
    TWorkerPool pool;
    pool.Serve(2);
    std::atomic<int> ran{0};
    TOrderedWork<int, TSeen> work(
        [&](TSeen&, std::span<int* const> run) {
            for (int* v : run) {
                ++ran;
                if (*v == 40)
                    throw std::runtime_error("kaputt");
            }
        },
        TOrderedWorkLimits{.run = 4}, pool);
    // Add stands outside the expectations: it must not throw, even when item 40 has already
    // failed.
    for (int i = 0; i < 100000; ++i)
        work.Add(i);
    EXPECT_THROW(work.Finish(), std::runtime_error);
    // Unlike Join on a pool, the work keeps its error and throws it again on later calls.
    EXPECT_THROW(work.Next(), std::runtime_error);
    EXPECT_LT(ran.load(), 100000) << "the items after the error are dropped";
}

TEST(OrderedWork, TheProducerHelpsOnceTooFarAheadSoHeldBytesStayBounded) {
    TWorkerPool none;
    std::size_t mostUntaken = 0;
    // Plain ints suffice: without pool threads the callback runs on this thread.
    int added = 0, done = 0;
    // The weight decides here: 64 / 16 = 4 untaken items reach it long before the 1000 items of
    // ahead.
    TOrderedWork<int, TSeen> work([&](TSeen&, std::span<int* const> run) { done += static_cast<int>(run.size()); },
                                  TOrderedWorkLimits{.run = 4, .ahead = 1000, .aheadWeight = 64}, none);
    for (; added < 200; ++added) {
        work.Add(added, 16); // 16 bytes held by each untaken item
        mostUntaken = std::max(mostUntaken, static_cast<std::size_t>(added + 1 - done));
    }
    // One item may go over the limit: 80 bytes, or five untaken items.
    EXPECT_LE(mostUntaken * 16, 64u + 16u);
    EXPECT_EQ(work.Finish().size(), 200u);
}

TEST(OrderedWork, TwoWorksShareOnePoolThreadWithoutWaitingForEachOther) {
    TWorkerPool pool;
    pool.Serve(1);
    auto oneWork = [&](int base) {
        TOrderedWork<int, TSeen> work(
            [](TSeen&, std::span<int* const> run) {
                for (int* v : run)
                    ++*v;
            },
            TOrderedWorkLimits{.run = 3}, pool);
        for (int i = 0; i < 3000; ++i)
            work.Add(base + i);
        const auto items = work.Finish();
        // A mismatch is returned as false, since ASSERT macros cannot leave a lambda that returns
        // a value.
        for (int i = 0; i < 3000; ++i)
            if (items[static_cast<std::size_t>(i)] != base + i + 1)
                return false;
        return true;
    };
    bool other = false;
    // The bases keep the results apart, 1 to 3000 and 100001 to 103000, so an item delivered to
    // the wrong work shows.
    std::thread t([&] { other = oneWork(100000); });
    EXPECT_TRUE(oneWork(0));
    // The join must precede the read of other, a plain bool written by that thread.
    t.join();
    EXPECT_TRUE(other);
}

} // namespace
} // namespace orv
