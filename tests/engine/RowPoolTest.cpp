// The engine's row pool: every row of a loop runs exactly once, on a thread number below
// the pool's count, whatever the height, block and thread count, loop after loop on one
// pool, also where its threads went to sleep between loops (of themselves, or told to rest)
// or while a slow block ran; a loop started inside a block runs on its thread alone; a stop
// skips the blocks not yet started.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RowLoop.h"
#include "RowPool.h"

namespace zelquin {
namespace {

struct Visits {
    std::vector<std::atomic<int32_t>> rows;
    std::atomic<int32_t> badThread{0};
    int32_t threads;
    explicit Visits(int32_t height, int32_t threadCount) : rows(size_t(height)), threads(threadCount) {}
};

void visit(const void* context, int32_t y0, int32_t y1, int32_t thread) {
    auto& v = *static_cast<Visits*>(const_cast<void*>(context));
    if (thread < 0 || thread >= v.threads) ++v.badThread;
    for (int32_t y = y0; y < y1; ++y) ++v.rows[size_t(y)];
}

TEST(RowPool, RunsEveryRowOnceLoopAfterLoop) {
    struct Case { int32_t threads, height, block; };
    const Case cases[] = {{1, 37, 8}, {2, 1, 8}, {3, 2, 1}, {3, 64, 8}, {7, 5, 8}, {7, 1000, 3}, {16, 2160, 8}};
    for (const Case& c : cases) {
        RowPool pool(c.threads);
        // Many loops on one pool: the workers move from one loop to the next without a
        // lost or a repeated block.
        for (int loop = 0; loop < 200; ++loop) {
            Visits v(c.height, c.threads);
            pool.run(c.height, c.block, visit, &v, nullptr);
            for (int32_t y = 0; y < c.height; ++y)
                ASSERT_EQ(v.rows[size_t(y)].load(), 1) << c.threads << " threads, row " << y << " of " << c.height;
            ASSERT_EQ(v.badThread.load(), 0);
        }
    }
}

// A block that sleeps: the other threads run out of blocks and wait for it long enough to
// go to sleep themselves, the caller included.
void visitSlowly(const void* context, int32_t y0, int32_t y1, int32_t thread) {
    if (y0 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    visit(context, y0, y1, thread);
}

TEST(RowPool, LoopsAfterItsThreadsSleptRunEveryRowOnce) {
    RowPool pool(4);
    // Gaps between loops: none, a few milliseconds (idle workers spin through those once
    // they have seen one) and longer than any spin (they sleep and are woken).
    const int gapsMs[] = {0, 3, 3, 20, 0, 20, 3};
    for (const int gap : gapsMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        for (const RowBlockFunction fn : {visit, visitSlowly}) {
            Visits v(200, 4);
            pool.run(200, 8, fn, &v, nullptr);
            for (int32_t y = 0; y < 200; ++y) ASSERT_EQ(v.rows[size_t(y)].load(), 1) << "gap " << gap << " ms, row " << y;
            ASSERT_EQ(v.badThread.load(), 0);
        }
    }
}

// rest() between loops sends the spinning workers to sleep; the next loops wake them and
// still run every row once, rest after rest, with and without a pause after it.
TEST(RowPool, LoopsAfterARestRunEveryRowOnce) {
    RowPool pool(5);
    for (int loop = 0; loop < 60; ++loop) {
        Visits v(300, 5);
        pool.run(300, 4, loop % 3 == 0 ? visitSlowly : visit, &v, nullptr);
        for (int32_t y = 0; y < 300; ++y) ASSERT_EQ(v.rows[size_t(y)].load(), 1) << "loop " << loop << ", row " << y;
        ASSERT_EQ(v.badThread.load(), 0);
        if (loop % 2 == 0) pool.rest();
        if (loop % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(RowPool, ALoopInsideABlockRunsOnItsThreadAlone) {
    RowPool pool(4);
    const RowPoolScope scope(&pool);
    std::vector<std::atomic<int32_t>> inner(64 * 16);
    forEachRow(64, [&](int32_t y) {
        forEachRow(16, [&](int32_t x, int32_t thread) {
            EXPECT_EQ(thread, 0);  // the inner loop's only thread
            ++inner[size_t(y) * 16 + size_t(x)];
        });
    });
    for (const auto& count : inner) ASSERT_EQ(count.load(), 1);
}

TEST(RowPool, AStopSkipsTheBlocksNotStarted) {
    RowPool pool(3);
    const std::atomic<bool> stop{true};
    Visits v(100, 3);
    pool.run(100, 8, visit, &v, &stop);
    for (const auto& count : v.rows) EXPECT_EQ(count.load(), 0);
}

}  // namespace
}  // namespace zelquin
