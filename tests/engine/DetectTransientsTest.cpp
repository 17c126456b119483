#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameQuantities.h"
#include "Passes.h"
#include "TestFrames.h"

namespace zelquin {
namespace {

using test::FrameBuffer;
using test::Layout;
using test::Rgb;

constexpr Rgb kGrey{100, 100, 100};
constexpr Rgb kPureRed{0, 0, 255};

Rgb greyWithRed(int red) { return {100, 100, uint8_t(red)}; }

enum class Which { Current, Previous, Next };

struct Change {
    Which frame;
    int32_t x, y;
    Rgb colour;
};

struct Point {
    int32_t x, y;
};

struct DetectionCase {
    const char* name;
    int32_t thresholdSq;
    int32_t reach;
    std::vector<Change> changes;
    std::vector<Point> marked;
};

// 5 x 3 frames, every pixel of all three grey (100, 100, 100) except the listed changes.
const std::vector<Change> kRed128To130 = {{Which::Current, 1, 1, greyWithRed(128)},
                                          {Which::Current, 2, 1, greyWithRed(129)},
                                          {Which::Current, 3, 1, greyWithRed(130)}};

std::vector<Change> with(std::vector<Change> changes, const Change& more) {
    changes.push_back(more);
    return changes;
}

const Change kNextRed130At42{Which::Next, 4, 2, greyWithRed(130)};
const Change kRed200{Which::Current, 2, 1, greyWithRed(200)};
const Change kRed101{Which::Current, 2, 1, greyWithRed(101)};
const Change kNextRed101At00{Which::Next, 0, 0, greyWithRed(101)};

const DetectionCase kDetectionCases[] = {
    // 28^2 = 784 does not exceed the threshold; 29^2 and 30^2 do.
    {"Red128To130", 784, 7, kRed128To130, {{2, 1}, {3, 1}}},
    // Every channel counts: a change in blue alone or in green alone is marked.
    {"BlueOnly", 784, 7, {{Which::Current, 2, 1, {250, 100, 100}}}, {{2, 1}}},
    {"GreenOnly", 784, 7, {{Which::Current, 1, 2, {100, 130, 100}}}, {{1, 2}}},
    {"NextHoldsRed130Reach7", 784, 7, with(kRed128To130, kNextRed130At42), {}},
    {"NextHoldsRed130Reach0", 784, 0, with(kRed128To130, kNextRed130At42), {{2, 1}, {3, 1}}},
    {"NextHoldsRed130Reach1", 784, 1, with(kRed128To130, kNextRed130At42), {{2, 1}}},
    // The cap of 1000: a squared distance of 10000 is seen as 1000.
    {"CapThreshold961", 961, 7, {kRed200}, {{2, 1}}},
    {"CapThreshold999", 999, 7, {kRed200}, {{2, 1}}},
    {"CapThreshold1000", 1000, 7, {kRed200}, {}},
    {"CapThreshold1024", 1024, 7, {kRed200}, {}},
    {"CapOutOfRangeStandIn", kThresholdOutOfRange, 7, {kRed200}, {}},
    // An object that stays: with a negative reach only the previous frame's pixel counts.
    {"StaysReachMinus1", 784, -1, {kRed200, {Which::Next, 2, 1, greyWithRed(200)}}, {{2, 1}}},
    {"StaysReach0", 784, 0, {kRed200, {Which::Next, 2, 1, greyWithRed(200)}}, {}},
    // Exact colour matching with threshold 0.
    {"ExactReach7", 0, 7, {kRed101}, {{2, 1}}},
    {"ExactFoundInNextReach7", 0, 7, {kRed101, kNextRed101At00}, {}},
    {"ExactOutsideNextReach1", 0, 1, {kRed101, kNextRed101At00}, {{2, 1}}},
    // Reaches beyond 32-bit window arithmetic: the whole frame, or nothing.
    {"ExactFoundReachMax", 0, INT32_MAX, {kRed101, kNextRed101At00}, {}},
    {"ExactReachMin", 0, INT32_MIN, {kRed101, kNextRed101At00}, {{2, 1}}},
    // An object leaving, arriving, or there in the current frame alone.
    {"Leaving", 784, 7, {{Which::Current, 2, 1, kPureRed}, {Which::Previous, 2, 1, kPureRed}}, {}},
    {"Arriving", 784, 7, {{Which::Current, 2, 1, kPureRed}, {Which::Next, 2, 1, kPureRed}}, {}},
    {"Transient", 784, 7, {{Which::Current, 2, 1, kPureRed}}, {{2, 1}}},
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

class DetectTransients
    : public ::testing::TestWithParam<std::tuple<DetectionCase, Layout>> {};

TEST_P(DetectTransients, MarksWhatShowsInTheCurrentFrameAlone) {
    const auto& [c, layout] = GetParam();
    const int32_t w = 5, h = 3;
    FrameBuffer current(w, h, layout, kGrey), previous(w, h, layout, kGrey),
        next(w, h, layout, kGrey);
    for (const Change& change : c.changes) {
        FrameBuffer& f = change.frame == Which::Current    ? current
                         : change.frame == Which::Previous ? previous
                                                           : next;
        f.set(change.x, change.y, change.colour);
    }
    std::vector<uint8_t> expected(w * h, 0);
    for (const Point& p : c.marked) expected[p.y * w + p.x] = 1;

    // Whatever the mask held before, every byte ends up 0 or 1.
    std::vector<uint8_t> mask(w * h, 0x77);
    detectTransients(mask.data(), c.thresholdSq, c.reach, test::triple(current, previous, next));
    EXPECT_EQ(mask, expected);
    EXPECT_TRUE(current.sentinelsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DetectTransients,
    ::testing::Combine(::testing::ValuesIn(kDetectionCases),
                       ::testing::Values(Layout::TopDown, Layout::Padded, Layout::BottomUp)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               test::layoutName(std::get<1>(info.param));
    });

TEST(DetectTransientsFrames, IdenticalPreviousAndCurrentMarkNothing) {
    const int32_t w = 6, h = 4;
    FrameBuffer current(w, h), next(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            current.set(x, y, {uint8_t(x * 40), uint8_t(y * 60), uint8_t((x * y * 37) % 256)});
            next.set(x, y, {uint8_t(255 - x * 40), 7, uint8_t(y * 11)});
        }
    }
    const FrameBuffer& previous = current;
    for (float threshold : {-10000.0f, -7.3f, -1.0f, 0.0f, 0.1f, 6.5f, 7.2f, 10000.0f}) {
        for (int32_t reach : {INT32_MIN, -1, 0, 1, 7, INT32_MAX}) {
            std::vector<uint8_t> mask(w * h, 1);
            detectTransients(mask.data(), thresholdSquared(threshold), reach,
                             test::triple(current, previous, next));
            EXPECT_EQ(test::countSet(mask), 0) << threshold << " " << reach;
        }
    }
}

TEST(DetectTransientsFrames, OnePixelFrameSearchesItsPixelWithANegativeReach) {
    FrameBuffer current(1, 1, Layout::TopDown, greyWithRed(200));
    FrameBuffer previous(1, 1, Layout::TopDown, kGrey);
    FrameBuffer next(1, 1, Layout::TopDown, greyWithRed(200));
    EXPECT_EQ(nearestColourDistance(next.row0(), 0, 0, -5, 100, 100, 200, next.pitch(), 1, 1), 0);
    for (int32_t reach : {INT32_MIN, -5, 0}) {
        uint8_t mask = 0x77;
        detectTransients(&mask, 784, reach, test::triple(current, previous, next));
        EXPECT_EQ(mask, 0) << reach;
    }
}

TEST(NearestColourDistance, ClampedWindowAndCap) {
    // Sought colour (100, 100, 130) in a 10 x 10 grey frame: 900 everywhere but at the
    // one pixel that holds it exactly.
    struct Case { int32_t exactX, exactY, x, y, reach, expected; };
    const Case cases[] = {
        {7, 7, 0, 0, 7, 0},      // the corner window is columns and rows 0 .. 7
        {8, 0, 0, 0, 7, 900},    // one column beyond it
        {0, 8, 0, 0, 7, 900},    // one row beyond it
        {3, 3, 3, 3, 0, 0},      // reach 0 searches the pixel alone
        {4, 3, 3, 3, 0, 900},
        {3, 3, 3, 3, -1, 1000},  // a negative reach searches nothing
        {9, 9, 0, 0, INT32_MAX, 0},
        {0, 0, 9, 9, INT32_MAX, 0},
        {9, 9, 0, 0, INT32_MIN, 1000},
    };
    for (Layout layout : {Layout::TopDown, Layout::BottomUp}) {
        for (const Case& c : cases) {
            FrameBuffer frame(10, 10, layout, kGrey);
            frame.set(c.exactX, c.exactY, greyWithRed(130));
            EXPECT_EQ(nearestColourDistance(frame.row0(), c.x, c.y, c.reach, 100, 100, 130,
                                            frame.pitch(), 10, 10),
                      c.expected)
                << test::layoutName(layout) << " exact (" << c.exactX << "," << c.exactY
                << ") from (" << c.x << "," << c.y << ") reach " << c.reach;
        }
    }
    // Distances beyond the cap come back as 1000.
    FrameBuffer frame(10, 10, Layout::TopDown, kGrey);
    EXPECT_EQ(nearestColourDistance(frame.row0(), 5, 5, 7, 100, 100, 200, frame.pitch(), 10, 10),
              1000);
    EXPECT_EQ(nearestColourDistance(frame.row0(), 5, 5, 7, 100, 100, 131, frame.pitch(), 10, 10),
              961);
}

}  // namespace
}  // namespace zelquin
