// The engine object: it keeps its own buffers and thread count, leaves the caller's OpenMP
// setting alone, gives every frame (of any size, in any order, on copies) the one-shot
// call's bytes, counts the detected pixels, and does nothing for frames without pixels on
// every entry point and level.

#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DeepFrame.h"
#include "Engine.h"
#include "ProcessFrame.h"
#include "TestFrames.h"
#include "ThreadCount.h"

namespace zelquin {
namespace {

using test::FrameBuffer;
using test::Layout;
using test::Rgb;

std::vector<EngineLevel> everyLevel() {
    std::vector<EngineLevel> levels;
    for (int32_t l = 0; l <= int32_t(cpuEngineLevel()); ++l) levels.push_back(EngineLevel(l));
    return levels;
}

// A sky with a few birds (blocks of a colour nowhere else) and some changed sky.
struct Scene {
    FrameBuffer current, previous, next;
    Scene(int32_t w, int32_t h, uint32_t seed) : current(w, h, Layout::Padded), previous(w, h, Layout::Padded),
                                                 next(w, h, Layout::Padded) {
        test::Rng rng{seed | 1u};
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const Rgb sky{uint8_t(150 + (x + y) % 40), uint8_t(120 + x % 30), uint8_t(90 + y % 20)};
                previous.set(x, y, sky);
                next.set(x, y, sky);
                current.set(x, y, rng.below(40) == 0 ? Rgb{uint8_t(rng.next()), 10, 200} : sky);
            }
        }
    }
};

FilterSettings settingsFor(int32_t view) {
    FilterSettings s;
    s.debugMode = view;
    return s;
}

TEST(Engine, LeavesTheCallersThreadSettingAlone) {
    omp_set_num_threads(3);
    Scene scene(40, 30, 7);
    Engine engine(2);
    engine.process(FilterSettings{}, test::triple(scene.current, scene.previous, scene.next));
    EXPECT_EQ(omp_get_max_threads(), 3);
    processFrame(FilterSettings{}, scene.current.row0(), scene.previous.row0(), scene.next.row0(),
                 scene.current.pitch(), 40, 30);
    EXPECT_EQ(omp_get_max_threads(), 3);
    omp_set_num_threads(omp_get_num_procs());
}

// One engine over frames of changing sizes, views and thread counts, and a copy of it,
// give each frame the bytes of a one-shot call on a fresh engine.
TEST(Engine, FramesOfEverySizeMatchTheOneShotCall) {
    struct Case { int32_t w, h, view, threads; };
    const Case cases[] = {{64, 48, 0, 3}, {17, 9, 1, 1}, {120, 70, 2, 4}, {33, 80, 3, 2}, {64, 48, 0, 7}, {1, 1, 0, 2}};
    for (EngineLevel level : everyLevel()) {
        Engine engine;
        engine.setLevelCap(level);
        for (int round = 0; round < 2; ++round) {
            Engine copy = engine;  // a fresh engine with the same level
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(engineLevelName(level)) + " " + std::to_string(c.w) + "x" +
                             std::to_string(c.h) + " view " + std::to_string(c.view));
                Scene scene(c.w, c.h, uint32_t(c.w * 31 + c.h));
                FrameBuffer expected = scene.current;
                processFrameAtLevel(level, settingsFor(c.view), expected.row0(), scene.previous.row0(),
                                    scene.next.row0(), expected.pitch(), c.w, c.h);
                Engine& used = round == 0 ? engine : copy;
                used.setThreads(c.threads);
                FrameBuffer actual = scene.current;
                used.process(settingsFor(c.view), test::triple(actual, scene.previous, scene.next));
                EXPECT_EQ(actual.bytes(), expected.bytes());
            }
        }
    }
}

// The count is the number of pixels the detected-pixels view paints, with and without a
// region, at every level.
// Two engines running frames at the same time from two threads (two filter instances in
// one host) give each frame the bytes it gets with one engine after the other.
TEST(Engine, TwoEnginesAtOnceGiveTheBytesOfOneAfterTheOther) {
    const Scene first(160, 90, 3), second(97, 120, 11);
    for (EngineLevel level : everyLevel()) {
        for (int32_t view : {0, 3}) {
            auto runOn = [&](Engine& engine, const Scene& scene) {
                FrameBuffer current = scene.current;
                engine.setLevelCap(level);
                engine.process(settingsFor(view), test::triple(current, scene.previous, scene.next));
                return current.bytes();
            };
            Engine a(3), b(4);
            const std::vector<uint8_t> expectedFirst = runOn(a, first), expectedSecond = runOn(b, second);
            std::atomic<int32_t> ready{0}, mismatches{0};
            auto loop = [&](Engine& engine, const Scene& scene, const std::vector<uint8_t>& expected) {
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();  // both start together
                for (int frame = 0; frame < (level == EngineLevel::Reference ? 2 : 12); ++frame)
                    if (runOn(engine, scene) != expected) ++mismatches;
            };
            std::thread one([&] { loop(a, first, expectedFirst); });
            std::thread two([&] { loop(b, second, expectedSecond); });
            one.join();
            two.join();
            EXPECT_EQ(mismatches.load(), 0) << engineLevelName(level) << " view " << view;
        }
    }
}

// A stop request ends the frame within a row per thread: once the flag is set, each of the
// other threads finishes at most the row it is in, and no thread starts another.
TEST(Engine, AStopEndsTheFrameWithinARowPerThread) {
    Scene scene(64, 200, 5);
    // Every pixel changed: every row has weights, so every row would come to the sink.
    test::Rng rng{77};
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 64; ++x)
            scene.current.set(x, y, Rgb{uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next())});
    for (EngineLevel level : everyLevel()) {
        for (int32_t threads : {1, 3, 7}) {
            Engine engine(threads);
            engine.setLevelCap(level);
            std::atomic<bool> stop{false};
            std::atomic<int32_t> rows{0}, late{0};
            FrameOptions options;
            options.stop = &stop;
            engine.weightRows(FilterSettings{}, test::triple(scene.current, scene.previous, scene.next), options,
                              [&](int32_t, const float*) {
                                  if (stop.exchange(true)) ++late;
                                  ++rows;
                              });
            EXPECT_LE(late.load(), threads - 1) << engineLevelName(level) << ", " << threads << " threads";
            EXPECT_LE(rows.load(), threads) << engineLevelName(level) << ", " << threads << " threads";
            EXPECT_GE(rows.load(), 1);
        }
    }
}

TEST(Engine, CountsTheDetectedPixels) {
    Scene scene(90, 50, 3);
    std::vector<uint8_t> region(90 * 50);
    for (size_t i = 0; i < region.size(); ++i) region[i] = (i / 7) % 2;
    const FrameOptions options[] = {{}, {region.data(), RegionMode::Protect, nullptr},
                                    {region.data(), RegionMode::Only, nullptr}};
    // Radii whose margin the fast path declines do not matter: the count is the detection's.
    FilterSettings wide;
    wide.paddingRadius = 3000.0f;
    for (const FilterSettings& s : {FilterSettings{}, wide}) {
        for (const FrameOptions& o : options) {
            FrameBuffer painted = scene.current;
            processFrameWithOptions(settingsFor(1), test::triple(painted, scene.previous, scene.next), o,
                                    EngineLevel::Reference);
            int64_t red = 0;
            for (int32_t y = 0; y < 50; ++y)
                for (int32_t x = 0; x < 90; ++x) red += painted.at(x, y) == test::kRed && !(scene.current.at(x, y) == test::kRed);
            ASSERT_GT(red, 0);
            for (EngineLevel level : everyLevel()) {
                Engine engine;
                engine.setLevelCap(level);
                EngineLevel ran = EngineLevel::Reference;
                std::vector<uint8_t> mask(90 * 50, 7);
                const FrameBuffer before = scene.current;
                EXPECT_EQ(engine.countDetected(s, test::triple(scene.current, scene.previous, scene.next), o, mask.data(), &ran), red)
                    << engineLevelName(level);
                EXPECT_EQ(ran, level);
                EXPECT_EQ(scene.current.bytes(), before.bytes());
                for (int32_t y = 0; y < 50; ++y)
                    for (int32_t x = 0; x < 90; ++x)
                        ASSERT_EQ(mask[size_t(y) * 90 + size_t(x)], painted.at(x, y) == test::kRed ? 1 : 0)
                            << engineLevelName(level) << " " << x << "," << y;
            }
        }
    }
}

// A width or height of 0 or below, with or without a region, touches nothing, hands no row
// and counts nothing, on every entry point and level.
TEST(Engine, FramesWithoutPixelsDoNothingOnEveryEntryPoint) {
    std::vector<uint8_t> region(64, 1);
    const FrameOptions options[] = {{}, {region.data(), RegionMode::Protect, nullptr},
                                    {region.data(), RegionMode::Only, nullptr}};
    const std::pair<int32_t, int32_t> sizes[] = {{-1, 4}, {4, -1}, {0, 4}, {4, 0}, {-1, -1}, {INT32_MIN, 3}};
    FrameBuffer frame(4, 4), other(4, 4);
    std::vector<uint16_t> deep(4 * 16, 0x4040), deepOther(4 * 16, 0x1234);
    for (EngineLevel level : everyLevel()) {
        for (int32_t view : {0, 1, 2, 3}) {
            for (const auto& [w, h] : sizes) {
                for (const FrameOptions& o : options) {
                    SCOPED_TRACE(std::string(engineLevelName(level)) + " " + std::to_string(w) + "x" + std::to_string(h));
                    const FrameBuffer before = frame;
                    const FrameTriple t{frame.row0(), other.row0(), other.row0(), frame.pitch(), w, h};
                    processFrameWithOptions(settingsFor(view), t, o, level);
                    processFrameAtLevel(level, settingsFor(view), frame.row0(), other.row0(), other.row0(),
                                        frame.pitch(), w, h);
                    if (level == EngineLevel::Reference) processFrame(settingsFor(view), frame.row0(), other.row0(), other.row0(), frame.pitch(), w, h);
                    std::atomic<int> rows{0};
                    repairWeightRows(settingsFor(view), t, o, [&](int32_t, const float*) { ++rows; }, level);
                    Engine engine;
                    engine.setLevelCap(level);
                    EXPECT_EQ(engine.countDetected(settingsFor(view), t, o), 0);
                    const std::vector<uint16_t> deepBefore = deep;
                    processDeepFrame(settingsFor(view), DeepFrameTriple{deep.data(), deepOther.data(), deepOther.data(), 32, w, h},
                                     o, level);
                    EXPECT_EQ(rows.load(), 0);
                    EXPECT_EQ(frame.bytes(), before.bytes());
                    EXPECT_EQ(deep, deepBefore);
                }
            }
        }
    }
}

}  // namespace
}  // namespace zelquin
