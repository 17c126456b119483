// The module driven through the harness as the host drives it: the settings text formatted
// by the module's own runtime (decimal ties, huge values, non-numbers must read as on Linux),
// and the host's load / init / process / deinit / unload cycle, repeated.

#include <gtest/gtest.h>

#include <windows.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "TestModule.h"

namespace {

using namespace zelquin;
using zelquin::wintest::openTestModule;

constexpr float kInf = std::numeric_limits<float>::infinity();

// msvcrt's printf rounds 6.25 to 6.3 and prints infinity as 1.#INF and 1e30 as
// 1000000015047466200000000000000.0; the module must print what the C standard (and glibc) does.
TEST(SettingText, ReadsAsInTheLinuxBuild) {
    struct Case {
        FilterSettings settings;
        const char* text;
    };
    const Case cases[] = {
        {{6.5f, 7.0f, 1.0f, 2.0f, 0}, " (T6.5%, S7.0, P1.0, B2.0, D0)"},
        {{6.25f, 0.75f, 0.05f, 0.35f, 0}, " (T6.2%, S0.8, P0.1, B0.3, D0)"},
        {{1.25f, -0.25f, -0.0f, 2.5f, -1}, " (T1.2%, S-0.2, P-0.0, B2.5, D-1)"},
        {{1e30f, 1e10f, kInf, 0.0078125f, 2147483647},
         " (T1000000015047466219876688855040.0%, S10000000000.0, Pinf, B0.0, D2147483647)"},
        {{-kInf, 0.45f, 9.95f, 99.95f, -2147483647 - 1},
         " (T-inf%, S0.4, P9.9, B99.9, D-2147483648)"},
    };
    auto module = openTestModule();
    for (const Case& c : cases) {
        harness::Instance instance(*module);
        instance.settings() = c.settings;
        EXPECT_EQ(instance.settingString(), c.text);
    }
}

TEST(SettingText, IsCutToTheHostsBuffer) {
    auto module = openTestModule();
    harness::Instance instance(*module);
    EXPECT_EQ(instance.settingString(8), " (T6.5%");
    EXPECT_EQ(instance.settingString(30), " (T6.5%, S7.0, P1.0, B2.0, D0");
    EXPECT_EQ(instance.settingString(1), "");
}

// A frame with a bird in the middle and its two neighbours without it.
struct SmallClip {
    std::vector<harness::FrameBuffer> frames;
    SmallClip() {
        for (int n = 0; n < 3; ++n) {
            harness::FrameBuffer frame(24, 16, harness::RowOrder::bottomUp, 8);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    uint8_t* p = frame.pixel(x, y);
                    p[0] = uint8_t(120 + y);
                    p[1] = uint8_t(80 + x);
                    p[2] = 60;
                    p[3] = 0;
                }
            if (n == 1)
                for (int y = 6; y < 9; ++y)
                    for (int x = 10; x < 14; ++x) frame.pixel(x, y)[0] = frame.pixel(x, y)[1] = 10;
            frames.push_back(std::move(frame));
        }
    }
};

// The host loads the module, enters it, uses an instance, exits and unloads it, again and
// again. The OpenMP workers started by each frame stay parked in the module's code, so the
// module must survive being unloaded with them: it stays resident once loaded.
TEST(HostCycles, TwoHundredLoadProcessUnloadCyclesGiveTheSameFrame) {
    const SmallClip clip;
    std::vector<uint8_t> first;
    for (int cycle = 0; cycle < 200; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            auto module = openTestModule();
            harness::Instance instance(*module);
            instance.settings().debugMode = cycle % 4;
            const std::vector<harness::FrameBuffer> output = harness::runClip(instance, clip.frames);
            ASSERT_EQ(output.size(), 3u);
            if (cycle == 0) first = output[1].bytes();
            if (cycle % 4 == 0) {
                ASSERT_EQ(output[1].bytes(), first);
            }
        }
        // Every handle the harness took is released here; the module is still mapped.
        ASSERT_NE(GetModuleHandleA("TarvikZelquin_64bit.vdf"), nullptr);
    }
    EXPECT_NE(first, clip.frames[1].bytes()) << "the bird was not repaired";
}

// The host's ExceptOutOfMemory raises an exception of the host's own that must unwind through
// the module's run callback and reach the host, with the frame untouched and the instance
// still usable. A frame too large for its masks makes the engine's first allocation fail
// before any pixel is read; the buffer behind it is never touched, so it can be tiny.
TEST(HostFailure, OutOfMemoryInRunReachesTheHostThroughTheModule) {
    auto module = openTestModule();
    harness::Instance instance(*module);
    constexpr int32_t kHuge = 0x7FFFFFFF;
    ASSERT_EQ(instance.negotiate(kHuge, kHuge), 4);
    std::vector<uint8_t> sentinel(64, 0x5A);
    const harness::Frame frame{sentinel.data(), -4 * ptrdiff_t(kHuge), kHuge, kHuge};
    const harness::HostCallResult outcome = instance.run(frame, {frame, frame, frame});
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.outOfMemory);
    EXPECT_EQ(module->log().outOfMemoryCalls, 1);
    EXPECT_EQ(sentinel, std::vector<uint8_t>(64, 0x5A));

    // The same instance goes on with a frame it can process.
    const SmallClip clip;
    ASSERT_EQ(instance.negotiate(24, 16), 4);
    const std::vector<harness::FrameBuffer> output = harness::runClip(instance, clip.frames);
    EXPECT_NE(output[1].bytes(), clip.frames[1].bytes()) << "the bird was not repaired";
    EXPECT_EQ(module->log().outOfMemoryCalls, 1);
}

}  // namespace
