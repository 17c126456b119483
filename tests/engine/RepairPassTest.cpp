#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "FrameQuantities.h"
#include "Passes.h"
#include "TestFrames.h"

namespace zelquin {
namespace {

using test::FrameBuffer;
using test::Layout;
using test::Rgb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kView0 = 0, kDetected = 1, kAlpha = 2;

FilterSettings radii(float padding, float blend) {
    FilterSettings s;
    s.paddingRadius = padding;
    s.blendRadius = blend;
    return s;
}

// Runs repairPass on frames of the given mask's size; previous and next are uniform.
struct RepairRun {
    FrameBuffer current;
    FrameBuffer previous;
    FrameBuffer next;

    RepairRun(int32_t w, int32_t h, Layout layout = Layout::TopDown, Rgb cur = {100, 150, 200},
              Rgb prev = {50, 0, 255}, Rgb nxt = {61, 255, 0})
        : current(w, h, layout, cur), previous(w, h, layout, prev), next(w, h, layout, nxt) {}

    void run(const std::vector<uint8_t>& mask, int32_t view, const FilterSettings& s) {
        FrameQuantities q = deriveFrameQuantities(s);
        q.view = viewOf(view);
        repairPass(mask.data(), q, test::triple(current, previous, next));
    }
};

std::vector<uint8_t> oneMarked(int32_t w, int32_t h, int32_t x, int32_t y) {
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    mask[size_t(y) * w + x] = 1;
    return mask;
}

// Grey levels of the weight view for one marked pixel in the middle of a 7 x 7 frame.
std::vector<int> alphaGrid(const FilterSettings& s, Layout layout = Layout::TopDown) {
    RepairRun r(7, 7, layout);
    r.run(oneMarked(7, 7, 3, 3), kAlpha, s);
    EXPECT_TRUE(r.current.sentinelsIntact());
    for (const Rgb& c : r.current.colours()) {
        EXPECT_EQ(c.b, c.g);
        EXPECT_EQ(c.b, c.r);
    }
    return r.current.blues();
}

TEST(RepairWeight, DefaultRadiiRamp) {
    struct Case { int32_t d; float weight; };
    const Case cases[] = {
        {0, 1.0f}, {1, 1.0f}, {2, 0.79289323f}, {4, 0.5f}, {5, 0.38196599f},
        {8, 0.08578646f}, {9, 0.0f}, {10, 0.0f}, {729, 0.0f}, {kOutOfReach, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repairWeight(c.d, 1.0f, 1.0f, 2.0f), c.weight) << "d " << c.d;
    }
}

TEST(RepairWeight, EdgesOfTheRamp) {
    struct Case { int32_t d; float padding, blend; float weight; };
    const Case cases[] = {
        // 0 / 0: blend 0 at a pixel whose root equals the padding radius takes the limit 1.
        {4, 2.0f, 0.0f, 1.0f}, {1, 1.0f, 0.0f, 1.0f}, {0, 0.0f, 0.0f, 1.0f},
        // Blend 0 elsewhere: an infinity that the clamps bound.
        {1, 2.0f, 0.0f, 1.0f}, {5, 2.0f, 0.0f, 0.0f},
        // A negative blend radius: the ramp exceeds 1 and the upper clamp holds it there.
        {2, 1.0f, -1.0f, 1.0f}, {9, 1.0f, -2.0f, 1.0f},
        // The padding test is strict: with a negative padding radius the pixel at
        // d = padSq lies on the ramp, (5 - 4) / 5, not inside the padding.
        {4, -2.0f, 5.0f, 0.2f},
        // NaN radii.
        {0, kNaN, 2.0f, 0.0f}, {3, 1.0f, kNaN, 0.0f}, {0, 1.0f, kNaN, 1.0f},
        // Infinite blend: inf / inf.
        {3, 1.0f, kInf, 0.0f},
        // A padding square beyond every distance still repairs nothing out of reach.
        {kOutOfReach, 50000.0f, 0.0f, 0.0f}, {2000000000, 50000.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const float padSq = c.padding * c.padding;
        EXPECT_EQ(repairWeight(c.d, padSq, c.padding, c.blend), c.weight)
            << "d " << c.d << " padding " << c.padding << " blend " << c.blend;
    }
}

TEST(RepairPass, DefaultWeightGrid) {
    const std::vector<int> expected = {
        0, 0,   0,   0,   0,   0,   0,  //
        0, 21,  97,  127, 97,  21,  0,  //
        0, 97,  202, 255, 202, 97,  0,  //
        0, 127, 255, 255, 255, 127, 0,  //
        0, 97,  202, 255, 202, 97,  0,  //
        0, 21,  97,  127, 97,  21,  0,  //
        0, 0,   0,   0,   0,   0,   0,  //
    };
    for (Layout layout : {Layout::TopDown, Layout::Padded, Layout::BottomUp}) {
        EXPECT_EQ(alphaGrid(radii(1.0f, 2.0f), layout), expected) << test::layoutName(layout);
    }
}

TEST(RepairPass, WeightGridProbes) {
    // Grey at offsets (dx, dy) from the marked pixel (3, 3) of a 7 x 7 frame.
    struct Probe { int dx, dy, grey; };
    struct Case { float padding, blend; std::vector<Probe> probes; };
    const Case cases[] = {
        {2.0f, 3.0f, {{-3, 0, 170}, {-2, 0, 255}, {-1, 0, 255}, {0, 0, 255}, {1, 0, 255},
                      {2, 0, 255}, {3, 0, 170}, {-3, -3, 64}, {3, -3, 64}, {-3, 3, 64}, {3, 3, 64}}},
        // Blend 0: inside the padding 255, the 0 / 0 ring (root exactly 2) 255, beyond it 0.
        {2.0f, 0.0f, {{0, 0, 255}, {1, 0, 255}, {1, 1, 255}, {2, 0, 255}, {2, 1, 0}, {3, 3, 0}}},
        // Radii sums below 1.122462 (search starting values 0 and 1): the detected pixel
        // alone, nothing around it.
        {0.5f, 0.3f, {{0, 0, 255}, {1, 0, 0}, {3, 3, 0}, {-3, -3, 0}}},
        {0.6f, 0.5f, {{0, 0, 255}, {1, 0, 0}, {3, 3, 0}, {-3, 2, 0}}},
        {0.0f, 1.0f, {{0, 0, 255}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
        {1.0f, 0.0f, {{0, 0, 255}, {1, 0, 0}, {1, 1, 0}, {3, 3, 0}}},
        {0.0f, 0.0f, {{0, 0, 255}, {1, 0, 0}, {3, 3, 0}}},
        // Padding and blend beyond 32-bit distances: the whole frame within padding.
        {40000.0f, 10000.0f, {{0, 0, 255}, {3, 3, 255}}},
        // Non-finite radii are defined: NaN padding repairs nothing, NaN blend only the
        // padding, an infinite blend the padding alone (inf / inf).
        {kNaN, 2.0f, {{0, 0, 0}, {1, 0, 0}}},
        {1.0f, kNaN, {{0, 0, 255}, {1, 0, 0}}},
        {1.0f, kInf, {{0, 0, 255}, {1, 0, 0}, {3, 3, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<int> grid = alphaGrid(radii(c.padding, c.blend));
        for (const Probe& p : c.probes) {
            EXPECT_EQ(grid[(3 + p.dy) * 7 + 3 + p.dx], p.grey)
                << "padding " << c.padding << " blend " << c.blend << " at (" << p.dx << ","
                << p.dy << ")";
        }
    }
}

TEST(RepairPass, EmptyMask) {
    struct Case { float padding, blend; };
    // The default radii, a starting value beyond 32 bits, and a padding square beyond
    // every distance: nothing is within reach, so nothing is repaired.
    const Case cases[] = {{1.0f, 2.0f}, {40.0f, 0.0f}, {50000.0f, 0.0f}, {1.0f, kInf},
                          {0.5f, 0.3f}, {0.6f, 0.5f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    const std::vector<uint8_t> empty(6 * 5, 0);
    for (const Case& c : cases) {
        RepairRun view0(6, 5, Layout::Padded);
        const std::vector<Rgb> before = view0.current.colours();
        view0.run(empty, kView0, radii(c.padding, c.blend));
        EXPECT_EQ(view0.current.colours(), before) << c.padding << " " << c.blend;
        EXPECT_TRUE(view0.current.sentinelsIntact());

        RepairRun alpha(6, 5, Layout::Padded);
        alpha.run(empty, kAlpha, radii(c.padding, c.blend));
        EXPECT_EQ(alpha.current.blues(), std::vector<int>(6 * 5, 0)) << c.padding << " " << c.blend;
        EXPECT_EQ(alpha.current.colours(), std::vector<Rgb>(6 * 5, Rgb{0, 0, 0}));
        EXPECT_TRUE(alpha.current.sentinelsIntact());
    }
}

TEST(RepairPass, ChannelBlend) {
    // Current (100, 150, 200), previous (50, 0, 255), next (61, 255, 0): averages 55, 127,
    // 127. Marked pixel at x = 0 of a 5 x 1 row, default radii: weights 1, 1, 0.5, 0, 0.
    RepairRun r(5, 1, Layout::Padded);
    r.run(oneMarked(5, 1, 0, 0), kView0, FilterSettings{});
    const std::vector<Rgb> expected = {
        {55, 127, 127}, {55, 127, 127}, {77, 138, 163}, {100, 150, 200}, {100, 150, 200}};
    EXPECT_EQ(r.current.colours(), expected);
    EXPECT_TRUE(r.current.sentinelsIntact());
}

TEST(RepairPass, BlendIsFormedFromTheDifference) {
    // Average and current value both 3: ((a - c) * w) + c gives 3 for every weight.
    RepairRun r(5, 1, Layout::TopDown, {3, 3, 3}, {2, 3, 0}, {4, 3, 6});
    r.run(oneMarked(5, 1, 0, 0), kView0, FilterSettings{});
    EXPECT_EQ(r.current.colours(), std::vector<Rgb>(5, Rgb{3, 3, 3}));

    // Padding 2, blend 3: weights 2/3 at x = 3 and 1/3 at x = 4. Blending toward 0 from
    // 3 and 6 gives 1, 2 and 2, 4; avg * w + c * (1 - w) would give 0, 1 and 1, 3.
    RepairRun ramp(5, 1, Layout::TopDown, {3, 6, 3}, {0, 0, 3}, {0, 0, 3});
    ramp.run(oneMarked(5, 1, 0, 0), kView0, radii(2.0f, 3.0f));
    EXPECT_EQ(ramp.current.at(3, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(ramp.current.at(4, 0), (Rgb{2, 4, 3}));
}

TEST(RepairPass, SmallRadiiRepairTheDetectedPixelAlone) {
    for (auto [padding, blend] : {std::pair{0.5f, 0.3f}, std::pair{0.6f, 0.5f},
                                  std::pair{1.0f, 0.0f}, std::pair{0.0f, 0.0f}}) {
        RepairRun r(4, 3, Layout::BottomUp);
        r.run(oneMarked(4, 3, 1, 1), kView0, radii(padding, blend));
        std::vector<Rgb> expected(12, Rgb{100, 150, 200});
        expected[1 * 4 + 1] = Rgb{55, 127, 127};
        EXPECT_EQ(r.current.colours(), expected) << padding << " " << blend;
        EXPECT_TRUE(r.current.sentinelsIntact());
    }
}

TEST(RepairPass, NegativeBlendRadiusNeverOvershoots) {
    // Padding 2, blend -0.5 (reachSq 2.25, found below 11): at squared distances 4 and 9
    // the ramp gives 1 and 3, clamped to 1. Every pixel becomes the average 100; unclamped,
    // 200 would overshoot past 100 and wrap.
    RepairRun r(7, 1, Layout::TopDown, {200, 200, 200}, {100, 100, 100}, {100, 100, 100});
    r.run(oneMarked(7, 1, 3, 0), kView0, radii(2.0f, -0.5f));
    EXPECT_EQ(r.current.colours(), std::vector<Rgb>(7, Rgb{100, 100, 100}));
}

TEST(RepairPass, DetectedPixelsView) {
    for (Layout layout : {Layout::TopDown, Layout::BottomUp}) {
        RepairRun r(4, 3, layout);
        std::vector<uint8_t> mask(12, 0);
        mask[1 * 4 + 2] = 1;
        mask[0] = 1;
        r.run(mask, kDetected, FilterSettings{});
        std::vector<Rgb> expected(12, Rgb{100, 150, 200});
        expected[1 * 4 + 2] = test::kRed;
        expected[0] = test::kRed;
        EXPECT_EQ(r.current.colours(), expected) << test::layoutName(layout);
        EXPECT_TRUE(r.current.sentinelsIntact());
    }
}

}  // namespace
}  // namespace zelquin
