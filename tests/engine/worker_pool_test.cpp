// The engine's thread team: every item of every phase runs exactly once,
// whether the helpers are still spinning from the last phase or have gone
// to sleep or are late for it, and a stop request ends a phase without
// spoiling the next.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs `count` items and checks that each ran once, on a valid worker.
void expect_each_item_once(WorkerPool& pool, size_t count) {
    std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[count + 1]);
    for (size_t i = 0; i <= count; ++i) runs[i] = 0;
    std::atomic<bool> bad_worker{false};
    ASSERT_TRUE(pool.run(count, nullptr, [&](size_t i, unsigned w) {
        runs[i].fetch_add(1);
        if (w >= pool.size()) bad_worker = true;
    }));
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i << " of " << count;
    EXPECT_FALSE(bad_worker.load());
}

TEST(WorkerPool, EveryItemOnceAcrossBackToBackAndSleepingPhases) {
    for (unsigned threads : {1u, 2u, 3u, 7u}) {
        WorkerPool pool(threads);
        for (int phase = 0; phase < 300; ++phase) {
            // Now and then a pause well past the helpers' spin, so that they
            // sleep and must be woken.
            if (phase % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            expect_each_item_once(pool, size_t(phase % 7) * size_t(phase % 5));
        }
    }
}

// More threads than cores: helpers are often descheduled and wake after
// their phase has ended, or several phases later; they must take no item of
// a phase they did not see begin, and no phase may wait for them.
TEST(WorkerPool, LateHelpersTakeNothingOfAPhaseGoneBy) {
    WorkerPool pool(48);
    for (int phase = 0; phase < 2000; ++phase) expect_each_item_once(pool, size_t(phase % 3));
    for (int phase = 0; phase < 200; ++phase) expect_each_item_once(pool, size_t(phase % 97));
}

TEST(WorkerPool, StopEndsThePhaseAndTheNextRunsWhole) {
    WorkerPool pool(4);
    std::atomic<bool> stop{false};
    std::atomic<size_t> ran{0};
    const bool finished = pool.run(100000, &stop, [&](size_t i, unsigned) {
        ran.fetch_add(1);
        if (i == 10) stop = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_LT(ran.load(), size_t(100000));
    stop = false;
    expect_each_item_once(pool, 1000);
}

}  // namespace
