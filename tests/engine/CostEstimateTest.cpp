// The estimate of a frame's work that warns of slow settings: it must know which path a
// frame takes and grow with the windows that path searches.

#include <gtest/gtest.h>

#include "CostEstimate.h"

namespace zelquin {
namespace {

FilterSettings withRadii(float search, float padding, float blend) {
    FilterSettings s;
    s.searchRadius = search;
    s.paddingRadius = padding;
    s.blendRadius = blend;
    return s;
}

TEST(CostEstimate, FollowsThePathTheFrameTakes) {
    const EngineLevel cpu = cpuEngineLevel();
    if (cpu == EngineLevel::Reference) GTEST_SKIP() << "no fast level on this CPU";
    // A negative blend radius beyond the padding is one the margin plan leaves to the reference.
    const FrameQuantities declined = deriveFrameQuantities(withRadii(7, 10, -5));
    EXPECT_EQ(estimateFrameWork(declined, 1920, 1080, cpu).level, EngineLevel::Reference);
    EXPECT_EQ(estimateFrameWork(deriveFrameQuantities({}), 1920, 1080, cpu).level, cpu);
    EXPECT_EQ(estimateFrameWork(deriveFrameQuantities({}), 1920, 1080, EngineLevel::Reference).level,
              EngineLevel::Reference);
    // Frames beyond the fast distance transform's size run on the reference.
    EXPECT_EQ(estimateFrameWork(deriveFrameQuantities({}), 40000, 2, cpu).level, EngineLevel::Reference);
}

TEST(CostEstimate, DefaultsAreTheUnitAndPathologicalSettingsStandOut) {
    const EngineLevel cpu = cpuEngineLevel();
    EXPECT_DOUBLE_EQ(relativeFrameWork({}, 1920, 1080, cpu), 1.0);
    EXPECT_DOUBLE_EQ(relativeFrameWork({}, 1920, 1080, EngineLevel::Reference), 1.0);
    struct Case {
        FilterSettings settings;
        EngineLevel level;
        double atLeast, below;
    };
    const Case cases[] = {
        // Whole-frame windows: the fast passes answer them from the frame's colour table.
        {withRadii(1e9f, 1, 2), cpu, 0.5, 3},
        // The reference scans every window in full.
        {withRadii(1e9f, 1, 2), EngineLevel::Reference, 1000, 1e12},
        // Padding 10 and blend 10: an exact distance transform on the fast passes, a window of
        // 801 x 801 around every pixel on the reference.
        {withRadii(7, 10, 10), cpu, 0.5, 3},
        {withRadii(7, 10, 10), EngineLevel::Reference, 100, 1e6},
        // Settings only the reference runs, measured against the defaults on the fast path.
        {withRadii(7, 10, -5), cpu, 30, 1e6},
    };
    for (const Case& c : cases) {
        if (c.level != EngineLevel::Reference && cpu == EngineLevel::Reference) continue;
        SCOPED_TRACE(std::to_string(c.settings.searchRadius) + " " + std::to_string(c.settings.paddingRadius) +
                     " " + std::to_string(c.settings.blendRadius) + " at " + engineLevelName(c.level));
        const double relative = relativeFrameWork(c.settings, 1920, 1080, c.level);
        EXPECT_GE(relative, c.atLeast);
        EXPECT_LT(relative, c.below);
    }
}

TEST(CostEstimate, GrowsWithTheSearchWindowUpToTheFrame) {
    auto reference = [](float radius) {
        return estimateFrameWork(deriveFrameQuantities(withRadii(radius, 1, 2)), 640, 480, EngineLevel::Reference);
    };
    double previous = -1;
    for (const float radius : {0.f, 3.f, 7.f, 20.f, 100.f, 400.f}) {
        EXPECT_GT(reference(radius).searchPerPixel, previous) << radius;
        previous = reference(radius).searchPerPixel;
    }
    // From a window the size of the frame on, nothing more is searched.
    EXPECT_EQ(reference(640).searchWindow, 640 * 480);
    EXPECT_EQ(reference(1e9f).searchPerPixel, reference(640).searchPerPixel);
    // A negative or NaN radius searches nothing.
    EXPECT_EQ(estimateFrameWork(deriveFrameQuantities(withRadii(-3, 1, 2)), 640, 480, EngineLevel::Reference)
                  .searchWindow,
              0);
}

}  // namespace
}  // namespace zelquin
