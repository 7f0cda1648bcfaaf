// The worker threads every command shares: how many, and that an error escaping one reaches
// the caller instead of ending the program.
#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace orv {
namespace {

TEST(WorkerPool, CountIsBoundByCoresPiecesAndTheCap) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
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
                             if (++ran == 2)
                                 throw std::runtime_error("kaputt");
                         }),
              3u);
    EXPECT_THROW(pool.Join(), std::runtime_error);
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(pool.Size(), 0u);
    EXPECT_NO_THROW(pool.Join()); // the error is handed over once
}

} // namespace
} // namespace orv
