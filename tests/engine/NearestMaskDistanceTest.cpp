#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Passes.h"

namespace zelquin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// 9 x 7 mask with one marked pixel at (5, 3).
std::vector<uint8_t> markedAt53() {
    std::vector<uint8_t> mask(9 * 7, 0);
    mask[3 * 9 + 5] = 1;
    return mask;
}

TEST(NearestMaskDistance, NineBySevenExamples) {
    struct Case { float reach; int32_t x, y, expected; };
    const Case cases[] = {
        {9.0f, 5, 3, 0}, {9.0f, 4, 3, 1}, {9.0f, 4, 2, 2}, {9.0f, 3, 3, 4},
        {9.0f, 2, 3, 9}, {9.0f, 1, 1, 20}, {9.0f, 0, 0, 34}, {9.0f, 8, 6, 18},
        // Half-size 3, starting value 11: (1, 1) and (0, 0) lie outside the window, and
        // the 18 of (8, 6) is not below the starting value.
        {2.25f, 5, 3, 0}, {2.25f, 2, 3, 9}, {2.25f, 1, 1, 11}, {2.25f, 0, 0, 11},
        {2.25f, 8, 6, 11},
        // Below 1 the starting value is 0, from 1 up to 1.2599211 it is 1.
        {0.5f, 4, 3, 0}, {0.5f, 0, 0, 0}, {1.21f, 4, 3, 1}, {1.21f, 0, 0, 1},
        // Reach 1290.1592 and beyond: the window covers the frame and a found distance is
        // returned; where none is found the out-of-reach stand-in is.
        {1290.1592f, 0, 0, 34}, {1e20f, 8, 6, 18}, {kInf, 0, 0, 34},
        // NaN: the marked pixel still yields 0, every other pixel the stand-in.
        {kNaN, 5, 3, 0}, {kNaN, 4, 3, kOutOfReach},
        // A negative reach (no caller passes one) gives an empty window.
        {-2.0f, 4, 3, -8},
    };
    const std::vector<uint8_t> mask = markedAt53();
    for (const Case& c : cases) {
        EXPECT_EQ(nearestMaskDistance(mask.data(), c.x, c.y, c.reach, 9, 7), c.expected)
            << "(" << c.x << "," << c.y << ") reach " << c.reach;
    }
}

TEST(NearestMaskDistance, StartingValueOnAnEmptyMask) {
    struct Case { float reach; int32_t start; };
    const Case cases[] = {
        {0.0f, 0}, {0.5f, 0}, {1.0f, 1}, {1.21f, 1}, {1.2599210f, 1}, {1.2599211f, 2},
        {1.3f, 2}, {2.25f, 11}, {9.0f, 729}, {20.0f, 8000},
        // The largest reach whose cube fits 32 bits, and the first that does not.
        {1290.1591f, 2147483136}, {1290.1592f, kOutOfReach},
        {kInf, kOutOfReach}, {kNaN, kOutOfReach}, {-kInf, INT32_MIN},
    };
    const std::vector<uint8_t> empty(9 * 7, 0);
    for (const Case& c : cases) {
        for (auto [x, y] : {std::pair{0, 0}, std::pair{4, 3}, std::pair{8, 6}}) {
            EXPECT_EQ(nearestMaskDistance(empty.data(), x, y, c.reach, 9, 7), c.start)
                << "reach " << c.reach;
        }
    }
    // A frame of one pixel: 0 when marked, the starting value when not.
    const uint8_t marked = 1, unmarked = 0;
    EXPECT_EQ(nearestMaskDistance(&marked, 0, 0, 9.0f, 1, 1), 0);
    EXPECT_EQ(nearestMaskDistance(&unmarked, 0, 0, 9.0f, 1, 1), 729);
    EXPECT_EQ(nearestMaskDistance(&unmarked, 0, 0, kNaN, 1, 1), kOutOfReach);
}

TEST(NearestMaskDistance, DistancesBeyond32BitsStayOutOfReach) {
    // One row of 50000 pixels: the far end lies 49999^2 (more than 2^31) from the marked
    // pixel, which a whole-frame window still finds, and 100 pixels from the other one.
    const int32_t w = 50000;
    std::vector<uint8_t> mask(w, 0);
    mask[0] = 1;
    EXPECT_EQ(nearestMaskDistance(mask.data(), w - 1, 0, 1e7f, w, 1), kOutOfReach);
    EXPECT_EQ(nearestMaskDistance(mask.data(), 40000, 0, 1e7f, w, 1), 40000 * 40000);
    mask[w - 101] = 1;
    EXPECT_EQ(nearestMaskDistance(mask.data(), w - 1, 0, 1e7f, w, 1), 10000);
}

TEST(MaskDistanceInReach, NothingFoundBelowTheStartIsOutOfReach) {
    struct Case { float reach; int32_t x, y, expected; };
    const Case cases[] = {
        // A marked pixel is at distance 0 for every reach, the smallest included.
        {9.0f, 5, 3, 0}, {0.5f, 5, 3, 0}, {0.0f, 5, 3, 0}, {kNaN, 5, 3, 0},
        // Found below the starting value: the distance itself.
        {9.0f, 4, 3, 1}, {9.0f, 0, 0, 34}, {2.25f, 2, 3, 9}, {1.3f, 4, 3, 1},
        // Starting value answered: outside the window, not below it, or a start of 0 or 1.
        {2.25f, 0, 0, kOutOfReach}, {2.25f, 8, 6, kOutOfReach}, {0.5f, 4, 3, kOutOfReach},
        {1.0f, 4, 3, kOutOfReach}, {1.21f, 4, 2, kOutOfReach}, {kNaN, 4, 3, kOutOfReach},
    };
    const std::vector<uint8_t> mask = markedAt53();
    for (const Case& c : cases) {
        EXPECT_EQ(maskDistanceInReach(mask.data(), c.x, c.y, c.reach, 9, 7), c.expected)
            << "(" << c.x << "," << c.y << ") reach " << c.reach;
    }
    const std::vector<uint8_t> empty(9 * 7, 0);
    for (float reach : {0.0f, 0.5f, 1.0f, 1.21f, 2.25f, 9.0f, 1e10f}) {
        EXPECT_EQ(maskDistanceInReach(empty.data(), 4, 3, reach, 9, 7), kOutOfReach) << reach;
    }
}

TEST(MaskDistanceInReach, SameDecisionsAsTheRawSearchFromRadiiSum1122462) {
    // From a radii sum of 1.122462 the starting value lies above reachSq, so answering
    // kOutOfReach where the raw search answers its start changes no weight and no growing
    // decision. Random masks and radii (blend above 0: blend 0 is the 0 / 0 case).
    uint32_t seed = 2024;
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    for (int round = 0; round < 300; ++round) {
        const int32_t w = 1 + int32_t(next() % 23), h = 1 + int32_t(next() % 17);
        std::vector<uint8_t> mask(size_t(w) * h);
        const uint32_t density = next() % 40;
        for (uint8_t& m : mask) m = next() % 1000 < density ? 1 : 0;
        const float padding = float(next() % 4000) / 1000.0f;
        float blend = float(1 + next() % 4000) / 1000.0f;
        if (padding + blend < 1.122462f) blend = 1.122462f - padding + 0.001f;
        const float padSq = padding * padding;
        const float sum = padding + blend;
        const float reachSq = sum * sum;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const int32_t raw = nearestMaskDistance(mask.data(), x, y, reachSq, w, h);
                const int32_t inReach = maskDistanceInReach(mask.data(), x, y, reachSq, w, h);
                ASSERT_EQ(repairWeight(raw, padSq, padding, blend),
                          repairWeight(inReach, padSq, padding, blend))
                    << padding << " " << blend << " at " << x << "," << y;
                ASSERT_EQ(reachSq >= float(raw), inReach != kOutOfReach && reachSq >= float(inReach));
            }
        }
    }
}

}  // namespace
}  // namespace zelquin
