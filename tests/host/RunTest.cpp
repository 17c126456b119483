// Running frames through the registered callbacks: the three gates of run, a whole clip
// against the engine called directly, and running out of memory in the middle of a frame.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AllocationFailure.h"
#include "EngineLevel.h"
#include "HostTestSupport.h"
#include "ProcessFrame.h"

namespace zelquin {
namespace {

using harness::ConstFrame;
using harness::FrameBuffer;
using harness::HostCallResult;
using harness::Instance;
using harness::Module;
using harness::RowOrder;

// Grey neighbours and a current frame with a red bird: any processing run changes it.
struct BirdScene {
    FrameBuffer previous, current, next;

    explicit BirdScene(RowOrder order = RowOrder::topDown, int32_t padding = 0, int32_t w = 24,
                       int32_t h = 16)
        : previous(w, h, order, padding),
          current(w, h, order, padding),
          next(w, h, order, padding) {
        for (FrameBuffer* f : {&previous, &current, &next})
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t* p = f->pixel(x, y);
                    p[0] = p[1] = p[2] = 120;
                    p[3] = 0;
                }
        for (int32_t y = h / 2 - 2; y < h / 2 + 2; ++y)
            for (int32_t x = w / 2 - 2; x < w / 2 + 2; ++x) {
                uint8_t* p = current.pixel(x, y);
                p[0] = 10;
                p[1] = 20;
                p[2] = 250;
            }
    }

    std::vector<ConstFrame> sources() const {
        return {current.frame(), previous.frame(), next.frame()};
    }
};

HostCallResult runScene(Instance& instance, const BirdScene& scene, FrameBuffer& output,
                        size_t sourceCount = 3) {
    std::vector<ConstFrame> sources = scene.sources();
    sources.resize(sourceCount, scene.previous.frame());
    return instance.run(output.frame(), sources);
}

TEST(Run, ProcessesTheCurrentFrameInPlace) {
    auto module = testing::openLinkedModule(14);
    Instance instance(*module);
    const BirdScene scene;
    ASSERT_EQ(instance.negotiate(24, 16), 4);
    FrameBuffer output(24, 16);
    EXPECT_EQ(runScene(instance, scene, output).result, 0);
    EXPECT_FALSE(harness::samePixels(output.frame(), scene.current.frame()));
    EXPECT_TRUE(harness::samePixels(output.frame(), scene.previous.frame()));  // the bird is gone
}

struct GateCase {
    const char* name;
    int32_t hostVersion;
    int32_t format;
    size_t sourceCount;
};

class RunGates : public ::testing::TestWithParam<GateCase> {};

// An old host, too few source frames or a destination that is not 32-bit XRGB: the frame
// passes through unchanged and run still answers 0.
TEST_P(RunGates, LeaveTheFrameUnchanged) {
    const GateCase c = GetParam();
    auto module = testing::openLinkedModule(c.hostVersion);
    Instance instance(*module);
    instance.negotiate(24, 16, c.format);
    const BirdScene scene;
    FrameBuffer output = scene.current;  // with no source at all nothing is copied in
    const HostCallResult outcome = runScene(instance, scene, output, c.sourceCount);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(harness::samePixels(output.frame(), scene.current.frame()));
}

INSTANTIATE_TEST_SUITE_P(
    Gates, RunGates,
    ::testing::Values(GateCase{"host11", 11, 8, 3}, GateCase{"host11AnyFormat", 11, 5, 3},
                      GateCase{"noSources", 14, 8, 0}, GateCase{"oneSource", 14, 8, 1},
                      GateCase{"twoSources", 14, 8, 2}, GateCase{"format5", 14, 5, 3},
                      GateCase{"format255", 12, 255, 3}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Records that no real host hands over, but that must not bring the host down: a missing
// pixmap, bitmap or pixel pointer, or an empty frame, leaves the frame as it is.
TEST(RunGates, IncompleteFrameRecordsLeaveTheFrameUnchanged) {
    const std::vector<std::pair<const char*, std::function<void(VDXFilterActivation&)>>> damage = {
        {"noDestinationPixmap", [](VDXFilterActivation& fa) { fa.dst->mpPixmap = nullptr; }},
        {"noSourceList", [](VDXFilterActivation& fa) { fa.mpSourceFrames = nullptr; }},
        {"noPreviousBitmap",
         [](VDXFilterActivation& fa) { const_cast<VDXFBitmap**>(fa.mpSourceFrames)[1] = nullptr; }},
        {"noNextPixmap", [](VDXFilterActivation& fa) { fa.mpSourceFrames[2]->mpPixmap = nullptr; }},
        {"noNextPixels",
         [](VDXFilterActivation& fa) {
             const_cast<VDXPixmap*>(fa.mpSourceFrames[2]->mpPixmap)->data = nullptr;
         }},
        {"noWidth",
         [](VDXFilterActivation& fa) { const_cast<VDXPixmap*>(fa.dst->mpPixmap)->w = 0; }},
        {"negativeHeight",
         [](VDXFilterActivation& fa) { const_cast<VDXPixmap*>(fa.dst->mpPixmap)->h = -16; }},
    };
    auto module = testing::openLinkedModule(14);
    Instance instance(*module);
    ASSERT_EQ(instance.negotiate(24, 16), 4);
    const BirdScene scene;
    FrameBuffer output(24, 16);
    for (const auto& [name, change] : damage) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(runScene(instance, scene, output).failed);  // binds the frames afresh
        harness::copyPixels(scene.current.frame(), output.frame());
        change(instance.activation());
        EXPECT_EQ(module->definition().runProc(&instance.activation(), &module->functions()), 0);
        EXPECT_TRUE(harness::samePixels(output.frame(), scene.current.frame()));
    }
}

// A made-up time-lapse: a noisy sky that drifts a little, with birds that appear in single
// frames, so that detection, padding and blending all have work.
std::vector<FrameBuffer> makeClip(int32_t width, int32_t height, int frames, RowOrder order,
                                  int32_t padding, uint64_t seed) {
    FrameBuffer sky(width, height);
    harness::fillRandom(sky.frame(), seed);
    std::vector<FrameBuffer> clip;
    for (int n = 0; n < frames; ++n) {
        FrameBuffer frame(width, height, order, padding);
        FrameBuffer noise(width, height);
        harness::fillRandom(noise.frame(), seed * 31 + uint64_t(n));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* s = sky.pixel(x, y);
                const uint8_t* r = noise.pixel(x, y);
                uint8_t* p = frame.pixel(x, y);
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(s[c] / 4 + 96 + r[c] % 5);
                p[3] = r[3];
            }
        const uint8_t* r = noise.pixel(n % width, (n * 7) % height);
        const int32_t bx = r[0] % width, by = r[1] % height, size = 1 + r[2] % 4;
        for (int32_t y = by; y < by + size && y < height; ++y)
            for (int32_t x = bx; x < bx + size && x < width; ++x) {
                uint8_t* p = frame.pixel(x, y);
                p[0] = 5;
                p[1] = 5;
                p[2] = 5;
            }
        clip.push_back(std::move(frame));
    }
    return clip;
}

struct ClipCase {
    const char* name;
    FilterSettings settings;
    RowOrder order;
    int32_t padding;
};

class ClipThroughHost : public ::testing::TestWithParam<ClipCase> {};

// What the host delivers to the engine, byte for byte: the current frame in place, its
// neighbours (clamped at the ends of the clip) read only, the destination's geometry.
TEST_P(ClipThroughHost, EqualsTheEngineCalledDirectly) {
    const ClipCase c = GetParam();
    constexpr int32_t kWidth = 37, kHeight = 23;
    const std::vector<FrameBuffer> clip = makeClip(kWidth, kHeight, 5, c.order, c.padding, 7);

    auto module = testing::openLinkedModule(14);
    Instance instance(*module);
    instance.settings() = c.settings;
    ASSERT_EQ(instance.negotiate(kWidth, kHeight), 4);
    const std::vector<FrameBuffer> output = harness::runClip(instance, clip);
    ASSERT_EQ(output.size(), clip.size());

    int changedFrames = 0;
    for (size_t n = 0; n < clip.size(); ++n) {
        FrameBuffer expected = clip[n];
        const FrameBuffer& previous = clip[n == 0 ? 0 : n - 1];
        const FrameBuffer& next = clip[n + 1 == clip.size() ? n : n + 1];
        processFrame(c.settings, expected.frame().pixels, previous.frame().pixels,
                     next.frame().pixels, expected.pitch(), kWidth, kHeight);
        // Whole buffers: the padding bytes must come through untouched as well.
        EXPECT_EQ(output[n].bytes(), expected.bytes()) << "frame " << n;
        changedFrames += output[n].bytes() != clip[n].bytes();
    }
    if (c.settings.threshold < 7.0f) {
        EXPECT_GT(changedFrames, 0);  // the clip exercises the engine
    }
}

INSTANTIATE_TEST_SUITE_P(
    SettingsViewsAndLayouts, ClipThroughHost,
    ::testing::Values(
        ClipCase{"defaultsTopDown", FilterSettings{}, RowOrder::topDown, 0},
        ClipCase{"defaultsBottomUpPadded", FilterSettings{}, RowOrder::bottomUp, 12},
        ClipCase{"detectedBottomUp", FilterSettings{5.0f, 3.0f, 0.5f, 3.0f, 1}, RowOrder::bottomUp,
                 0},
        ClipCase{"alphaPadded", FilterSettings{4.0f, 2.0f, 1.5f, 2.25f, 2}, RowOrder::topDown, 8},
        ClipCase{"outlineBottomUpPadded", FilterSettings{6.5f, 7.0f, 1.0f, 2.0f, 3},
                 RowOrder::bottomUp, 4},
        ClipCase{"unknownViewTopDown", FilterSettings{6.0f, 1.0f, 0.0f, 4.0f, 7}, RowOrder::topDown,
                 0},
        ClipCase{"noDetection", FilterSettings{7.3f, 7.0f, 1.0f, 2.0f, 0}, RowOrder::bottomUp, 4}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

class RunOutOfMemory : public ::testing::TestWithParam<int32_t> {};

// The engine cannot allocate its mask (or, in the outline view, the second mask): the frame
// is unchanged, the host's ExceptOutOfMemory is called once, and nothing but the host's own
// failure leaves the callback.
TEST_P(RunOutOfMemory, ReportsThroughTheHostAndLeavesTheFrame) {
    auto module = testing::openLinkedModule(14);
    Instance instance(*module);
    instance.settings().debugMode = GetParam();
    constexpr int32_t kWidth = 96, kHeight = 64;
    ASSERT_EQ(instance.negotiate(kWidth, kHeight), 4);
    const BirdScene scene(RowOrder::bottomUp, 0, kWidth, kHeight);
    FrameBuffer output(kWidth, kHeight, RowOrder::bottomUp);

    HostCallResult outcome;
    {
        const int spared = GetParam() == 3 ? 1 : 0;
        testing::FailAllocations failing(size_t(kWidth) * kHeight, spared);
        EXPECT_NO_THROW(outcome = runScene(instance, scene, output));
    }
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.outOfMemory);
    EXPECT_EQ(module->log().outOfMemoryCalls, 1);
    EXPECT_TRUE(harness::samePixels(output.frame(), scene.current.frame()));

    // The instance carries on with the next frame.
    outcome = runScene(instance, scene, output);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(module->log().outOfMemoryCalls, 1);
    EXPECT_FALSE(harness::samePixels(output.frame(), scene.current.frame()));
}

INSTANTIATE_TEST_SUITE_P(Views, RunOutOfMemory, ::testing::Values(0, 3));

// A host whose ExceptOutOfMemory returns (it should not) still gets the result 0 and no
// exception of ours.
TEST(RunOutOfMemory, WithAHostFailureThatReturnsStillAnswersZero) {
    auto module = testing::openLinkedModule(14);
    Instance instance(*module);
    ASSERT_EQ(instance.negotiate(24, 16), 4);
    const BirdScene scene;
    FrameBuffer output(24, 16);
    runScene(instance, scene, output);  // binds the frames to the activation
    VDXFilterFunctions quiet = module->functions();
    static int calls = 0;
    quiet.ExceptOutOfMemory = [] { ++calls; };
    int32_t result = -1;
    {
        // The fast engine keeps its buffers from the frame before, so this frame would
        // allocate nothing; the reference's first frame allocates its mask.
        instanceEngineOf(instance.object()).engine.setLevelCap(EngineLevel::Reference);
        testing::FailAllocations failing(24 * 16);
        EXPECT_NO_THROW(result = module->definition().runProc(&instance.activation(), &quiet));
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zelquin
