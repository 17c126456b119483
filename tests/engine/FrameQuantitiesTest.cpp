#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FrameQuantities.h"

namespace zelquin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(FrameQuantities, DefaultSettings) {
    const FrameQuantities q = deriveFrameQuantities(FilterSettings{});
    EXPECT_EQ(q.searchReach, 7);
    EXPECT_EQ(q.padSq, 1.0f);
    EXPECT_EQ(q.reachSq, 9.0f);
    EXPECT_EQ(q.thresholdSq, 784);
    EXPECT_EQ(q.view, DebugView::None);
}

TEST(FrameQuantities, RadiusSquares) {
    struct Case { float padding, blend, padSq, reachSq; };
    const Case cases[] = {
        {1.5f, 2.25f, 2.25f, 14.0625f},
        {-1.0f, 2.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        FilterSettings s;
        s.paddingRadius = c.padding;
        s.blendRadius = c.blend;
        s.debugMode = -1;
        const FrameQuantities q = deriveFrameQuantities(s);
        EXPECT_EQ(q.padSq, c.padSq) << c.padding << " " << c.blend;
        EXPECT_EQ(q.reachSq, c.reachSq) << c.padding << " " << c.blend;
        EXPECT_EQ(q.view, DebugView::None);  // a value outside the views reads as None
    }
}

TEST(FrameQuantities, ThresholdSquared) {
    struct Case { float threshold; int32_t thresholdSq; };
    const Case cases[] = {
        {0.0f, 0}, {0.2f, 0}, {0.25f, 1}, {1.0f, 16}, {2.0f, 64}, {5.0f, 484},
        {6.5f, 784}, {7.0f, 900}, {7.2f, 961}, {7.3f, 1024}, {10.0f, 1936},
        {100.0f, 194481}, {-6.5f, 784},
        // v = 28.999998: the product order root3 * q first keeps t at 28 (not 29, 841).
        {6.565944f, 784},
        // Where t steps from 0 to 1 and from 31 to 32 (the first threshold that marks nothing).
        {0.22641185f, 0}, {0.22641186f, 1}, {7.2451792f, 961}, {7.2451797f, 1024},
        {-7.2451797f, 1024},
        // The largest |t| whose square fits 32 bits, 46340, and the first beyond it.
        {10492.0f, 46340 * 46340}, {-10492.0f, 46340 * 46340},
        {10492.3f, kThresholdOutOfRange}, {-10492.3f, kThresholdOutOfRange},
        {1e30f, kThresholdOutOfRange}, {kInf, kThresholdOutOfRange},
        {-kInf, kThresholdOutOfRange}, {kNaN, kThresholdOutOfRange},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thresholdSquared(c.threshold), c.thresholdSq) << "threshold " << c.threshold;
    }
    // The stand-in lies beyond every colour distance the detection pass compares with it.
    static_assert(kThresholdOutOfRange >= 1000);
}

TEST(FrameQuantities, SearchReach) {
    struct Case { float radius; int32_t reach; };
    const Case cases[] = {
        {7.0f, 7}, {7.9f, 7}, {0.5f, 0}, {-0.5f, 0}, {-1.5f, -1},
        {2147483520.0f, 2147483520}, {-2147483648.0f, INT32_MIN},
        // Beyond 32 bits: a huge reach searches the whole frame, a negative one nothing.
        {2147483648.0f, INT32_MAX}, {1e20f, INT32_MAX}, {kInf, INT32_MAX},
        {-2147483904.0f, INT32_MIN}, {-kInf, INT32_MIN},
        // NaN behaves like a negative radius: the windows are empty.
        {kNaN, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(searchReachOf(c.radius), c.reach) << "radius " << c.radius;
    }
}

}  // namespace
}  // namespace zelquin
