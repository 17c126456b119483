// Two filter instances of the module run from two threads at once, as a host that renders
// two streams (or previews while it renders) does: each must give the bytes it gives when
// it runs alone. Each instance's engine keeps per-thread buffers and a pool of threads of its
// own, so nothing of one instance's frame may reach the other's.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Harness.h"
#include "TestModule.h"

namespace {

using namespace zelquin;
using zelquin::wintest::openTestModule;

// Six frames of a gradient with a dark block that jumps from frame to frame, and a few
// pixels of noise, so that both the search and the margin have work in every frame.
std::vector<harness::FrameBuffer> movingBlockClip(int32_t width, int32_t height, uint64_t seed) {
    std::vector<harness::FrameBuffer> clip;
    for (int n = 0; n < 6; ++n) {
        harness::FrameBuffer frame(width, height, harness::RowOrder::bottomUp, 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = frame.pixel(x, y);
                p[0] = uint8_t(40 + y * 2);
                p[1] = uint8_t(30 + x);
                p[2] = uint8_t(90 + (x ^ y) % 7);
                p[3] = 0;
            }
        const int bx = int((seed * 7 + uint64_t(n) * 37) % uint64_t(width - 8));
        const int by = int((seed * 3 + uint64_t(n) * 23) % uint64_t(height - 8));
        for (int y = by; y < by + 6; ++y)
            for (int x = bx; x < bx + 6; ++x) frame.pixel(x, y)[0] = frame.pixel(x, y)[1] = 5;
        for (int k = 0; k < 20; ++k) {
            const uint64_t r = (seed + 1) * 2654435761u * uint64_t(n * 20 + k + 1);
            frame.pixel(int(r % uint64_t(width)), int((r >> 16) % uint64_t(height)))[2] = uint8_t(r >> 8);
        }
        clip.push_back(std::move(frame));
    }
    return clip;
}

struct Job {
    FilterSettings settings;
    std::vector<harness::FrameBuffer> clip;
};

// An instance as the host prepares it on its own thread: created, configured, negotiated.
std::unique_ptr<harness::Instance> prepared(harness::Module& module, const Job& job) {
    auto instance = std::make_unique<harness::Instance>(module);
    instance->settings() = job.settings;
    instance->negotiate(job.clip[0].width(), job.clip[0].height());
    return instance;
}

std::vector<std::vector<uint8_t>> outputBytes(harness::Instance& instance, const Job& job) {
    std::vector<std::vector<uint8_t>> bytes;
    for (const auto& frame : harness::runClip(instance, job.clip)) bytes.push_back(frame.bytes());
    return bytes;
}

TEST(Concurrency, TwoInstancesOnTwoThreadsGiveTheirBytesAlone) {
    auto module = openTestModule();
    const Job jobs[2] = {
        {{6.5f, 7.0f, 1.0f, 2.0f, 0}, movingBlockClip(160, 96, 1)},
        // Another size, a reach beyond the colour table's start, the outline view.
        {{6.0f, 40.0f, 3.0f, 4.0f, 3}, movingBlockClip(120, 140, 2)},
    };
    std::unique_ptr<harness::Instance> instances[2] = {prepared(*module, jobs[0]), prepared(*module, jobs[1])};
    const std::vector<std::vector<uint8_t>> alone[2] = {outputBytes(*instances[0], jobs[0]),
                                                        outputBytes(*instances[1], jobs[1])};
    ASSERT_NE(alone[0][2], jobs[0].clip[2].bytes()) << "nothing was repaired";
    ASSERT_NE(alone[1][2], jobs[1].clip[2].bytes()) << "nothing was outlined";

    // Each instance is run from its own thread, both at once, one call at a time per
    // instance (as the host calls them).
    constexpr int kRounds = 8;
    std::vector<std::vector<uint8_t>> together[2][kRounds];
    {
        std::vector<std::thread> threads;
        for (int j = 0; j < 2; ++j)
            threads.emplace_back([&, j] {
                for (int round = 0; round < kRounds; ++round)
                    together[j][round] = outputBytes(*instances[j], jobs[j]);
            });
        for (auto& thread : threads) thread.join();
    }
    for (int j = 0; j < 2; ++j)
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("instance " + std::to_string(j) + ", round " + std::to_string(round));
            ASSERT_EQ(together[j][round].size(), alone[j].size());
            for (size_t n = 0; n < alone[j].size(); ++n) EXPECT_EQ(together[j][round][n], alone[j][n]) << "frame " << n;
        }
}

}  // namespace
