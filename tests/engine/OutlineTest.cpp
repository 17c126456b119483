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
constexpr Rgb kSky{180, 120, 60};

struct OutlineResult {
    int grown = 0;
    int red = 0;
    std::vector<uint8_t> grownMask;
};

// Grows the given marks in a w x h frame of sky and draws the outline.
OutlineResult outline(int32_t w, int32_t h, const std::vector<std::pair<int, int>>& marks,
                      float reachSq, Layout layout = Layout::TopDown) {
    std::vector<uint8_t> changeMask(size_t(w) * h, 0);
    for (auto [x, y] : marks) changeMask[size_t(y) * w + x] = 1;
    OutlineResult result;
    result.grownMask.assign(changeMask.size(), 0x77);
    growMask(result.grownMask.data(), changeMask.data(), reachSq, w, h);

    FrameBuffer frame(w, h, layout, kSky);
    outlinePass(result.grownMask.data(), FrameView{frame.row0(), frame.pitch(), w, h});
    EXPECT_TRUE(frame.sentinelsIntact());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t g = result.grownMask[size_t(y) * w + x];
            EXPECT_TRUE(g == 0 || g == 1);
            result.grown += g;
            const Rgb c = frame.at(x, y);
            if (c == test::kRed) {
                ++result.red;
                EXPECT_EQ(g, 0) << "the grown region itself is never painted";
            } else {
                EXPECT_EQ(c, kSky);
            }
        }
    }
    return result;
}

TEST(Outline, RegionAndRingSizes) {
    struct Case {
        const char* name;
        int32_t w, h;
        std::vector<std::pair<int, int>> marks;
        float reachSq;
        int grown, red;
    };
    const Case cases[] = {
        {"DefaultRadiiMiddle", 15, 15, {{7, 7}}, 9.0f, 29, 32},
        {"DefaultRadiiCorner", 15, 15, {{0, 0}}, 9.0f, 11, 9},
        // Padding 0, blend 1.2: the pixel and its four side neighbours; corner contacts count.
        {"Padding0Blend1.2", 9, 9, {{4, 4}}, 1.44f, 5, 16},
        {"NothingDetected", 9, 9, {}, 9.0f, 0, 0},
        {"RegionCoversTheFrame", 5, 4, {{2, 2}}, 9.0f, 20, 0},
        // reachSq 1 and 0.64: nothing is found below the starting values 1 and 0, so the
        // detected pixel alone is grown and ringed by its eight neighbours.
        {"Padding1Blend0", 9, 9, {{4, 4}}, 1.0f, 1, 8},
        {"Padding1Blend0Empty", 9, 9, {}, 1.0f, 0, 0},
        {"SmallRadii", 9, 9, {{4, 4}}, 0.64f, 1, 8},
        {"ZeroRadiiCorner", 9, 9, {{0, 0}}, 0.0f, 1, 3},
        // Beyond 32-bit starting values a found pixel is inside, nothing found is outside.
        {"HugeReachFound", 9, 9, {{0, 0}}, 1e10f, 81, 0},
        {"HugeReachEmpty", 9, 9, {}, 1e10f, 0, 0},
        {"StartingValueStandIn", 9, 9, {}, 1600.0f, 0, 0},
        {"InfiniteReachEmpty", 9, 9, {}, std::numeric_limits<float>::infinity(), 0, 0},
        // A NaN reach leaves every pixel outside, the detected one too.
        {"NaNReach", 9, 9, {{4, 4}}, kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        for (Layout layout : {Layout::TopDown, Layout::BottomUp}) {
            const OutlineResult r = outline(c.w, c.h, c.marks, c.reachSq, layout);
            EXPECT_EQ(r.grown, c.grown) << c.name << " " << test::layoutName(layout);
            EXPECT_EQ(r.red, c.red) << c.name << " " << test::layoutName(layout);
        }
    }
}

TEST(Outline, RingHugsTheGrownRegion) {
    // Padding 0, blend 1.2 in a 5 x 5 frame: the plus of five grown pixels and the ring
    // of the 16 pixels around it that touch it at a side or a corner.
    const OutlineResult r = outline(5, 5, {{2, 2}}, 1.44f);
    const std::vector<uint8_t> expectedGrown = {
        0, 0, 0, 0, 0,  //
        0, 0, 1, 0, 0,  //
        0, 1, 1, 1, 0,  //
        0, 0, 1, 0, 0,  //
        0, 0, 0, 0, 0,  //
    };
    EXPECT_EQ(r.grownMask, expectedGrown);
    // Only the four corners of the 5 x 5 frame touch no grown pixel.
    EXPECT_EQ(r.red, 25 - 5 - 4);
}

TEST(Outline, NothingDrawnOnEmptyFrames) {
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{4, -3}}) {
        FrameBuffer frame(w, h, Layout::Padded, kSky);
        const std::vector<uint8_t> before = frame.bytes();
        uint8_t mask[1] = {0x77};
        growMask(mask, mask, 9.0f, w, h);
        outlinePass(mask, FrameView{frame.row0(), frame.pitch(), w, h});
        EXPECT_EQ(frame.bytes(), before);
        EXPECT_EQ(mask[0], 0x77);
    }
}

}  // namespace
}  // namespace zelquin
