// The 16-bit entry: the blend and a small frame worked out by hand, the views painted per
// pixel, every level against the reference level on random frames, and 8-bit data widened
// (v * 257) against the 8-bit engine.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeepFrame.h"
#include "EngineLevel.h"
#include "EngineState.h"
#include "RowLoop.h"
#include "ProcessFrame.h"
#include "TestFrames.h"
#include "Engine.h"

namespace zelquin {
namespace {

using test::FrameBuffer;
using test::Layout;
using test::Rgb;

using test::Rng;

constexpr uint16_t kFourth = 0xA55A;
constexpr uint16_t kPadding = 0x5AA5;

// A frame of 64-bit pixels laid out like FrameBuffer: packed, padded, or padded bottom-up;
// the fourth sample and the padding hold sentinels.
class DeepBuffer {
public:
    static constexpr int kPaddingSamples = 6;

    DeepBuffer(int32_t width, int32_t height, Layout layout)
        : width_(width), height_(height), bottomUp_(layout == Layout::BottomUp),
          stride_(size_t(4) * width + (layout == Layout::TopDown ? 0 : kPaddingSamples)),
          samples_(stride_ * height, kPadding) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) at(x, y)[3] = kFourth;
    }

    uint16_t* row0() { return samples_.data() + (bottomUp_ ? stride_ * (height_ - 1) : 0); }
    ptrdiff_t pitch() const { return (bottomUp_ ? -1 : 1) * ptrdiff_t(stride_ * 2); }
    uint16_t* at(int32_t x, int32_t y) { return row0() + (bottomUp_ ? -1 : 1) * ptrdiff_t(stride_) * y + 4 * x; }
    const std::vector<uint16_t>& samples() const { return samples_; }

    int32_t width_, height_;
    bool bottomUp_;
    size_t stride_;
    std::vector<uint16_t> samples_;
};

struct DeepTriple {
    DeepBuffer current, previous, next;
    DeepTriple(int32_t w, int32_t h, Layout layout) : current(w, h, layout), previous(w, h, layout), next(w, h, layout) {}
    DeepFrameTriple frames() {
        return {current.row0(), previous.row0(), next.row0(), current.pitch(), current.width_, current.height_};
    }
};

// A sky whose high bytes drift slowly and whose low bytes are noise, with bright and dark
// transients in the current frame and a few in the neighbours.
DeepTriple randomTriple(int32_t w, int32_t h, Layout layout, uint32_t seed) {
    DeepTriple t(w, h, layout);
    Rng rng{seed | 1u};
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                const uint32_t sky = 60u + uint32_t(x * 5 + y * 3 + c * 40) % 120u;
                t.previous.at(x, y)[c] = uint16_t((sky + rng.below(3)) << 8 | rng.below(256));
                t.next.at(x, y)[c] = uint16_t((sky + rng.below(3)) << 8 | rng.below(256));
                t.current.at(x, y)[c] = uint16_t((sky + rng.below(3)) << 8 | rng.below(256));
            }
            if (rng.below(9) == 0)
                for (int c = 0; c < 3; ++c) t.current.at(x, y)[c] = uint16_t(rng.next());
            if (rng.below(40) == 0)
                for (int c = 0; c < 3; ++c) t.next.at(x, y)[c] = uint16_t(rng.next());
        }
    }
    return t;
}

FilterSettings make(float threshold, float search, float padding, float blend, int32_t view = 0) {
    return FilterSettings{threshold, search, padding, blend, view};
}

const FilterSettings kSettings[] = {
    make(6.5f, 7.0f, 1.0f, 2.0f),   make(6.5f, 12.0f, 2.0f, 3.0f), make(3.0f, 4.0f, 0.5f, 0.3f),
    make(6.5f, 7.0f, 1.0f, 0.0f),   make(0.0f, 3.0f, 0.0f, 0.0f),  make(6.5f, 7.0f, 1.0f, 2.0f, 7),
};
const Layout kLayouts[] = {Layout::TopDown, Layout::Padded, Layout::BottomUp};
const int32_t kWidths[] = {1, 7, 16, 33, 70};

std::vector<EngineLevel> everyLevel() {
    std::vector<EngineLevel> levels;
    for (int32_t l = 0; l <= int32_t(cpuEngineLevel()); ++l) levels.push_back(EngineLevel(l));
    return levels;
}

class DeepFrame : public testing::Test {
protected:
    };

// One channel's blend, worked out by hand: the neighbours' integer mean (odd sums round
// down), the single-precision blend, truncation, the ends of the range.
TEST_F(DeepFrame, BlendsEachChannelByTheRule) {
    struct Case { uint16_t current, previous, next; float weight; uint16_t expected; };
    const Case cases[] = {
        {1000, 3, 4, 1.0f, 3},              // odd sum 7: the mean is 3
        {25600, 26001, 26002, 0.5f, 25800},  // mean 26001; 25600 + 200.5, truncated
        {101, 0, 0, 0.5f, 50},              // 50.5 truncated
        {0, 65535, 65535, 1.0f, 65535},     // the top of the range, in full
        {0, 65535, 65534, 0.5f, 32767},     // odd sum 131069: mean 65534, half of it
        {65535, 0, 1, 0.5f, 32767},         // 32767.5 truncated
        {65535, 0, 0, 0.0f, 65535},         // weight 0 keeps the sample
    };
    for (const Case& c : cases)
        EXPECT_EQ(blendDeepChannel(c.current, c.previous, c.next, c.weight), c.expected)
            << c.current << " " << c.previous << " " << c.next << " weight " << c.weight;
}

// A five-pixel frame worked out by hand: a white bird at x = 2 over a sky whose red is near
// the top of the range. Padding 0.5 and blend 1 give the bird weight 1, its neighbours
// (distance 1) weight 0.5 and the ends (distance 2) weight 0.
TEST_F(DeepFrame, RepairsAHandWorkedFrameAtEveryLevel) {
    const uint16_t sky[3] = {25600, 25600, 65280}, previous[3] = {26001, 26001, 65535},
                   next[3] = {26002, 26002, 65534};
    const uint16_t expected[5][3] = {{25600, 25600, 65280}, {25800, 25800, 65407}, {26001, 26001, 65534},
                                     {25800, 25800, 65407}, {25600, 25600, 65280}};
    for (const EngineLevel level : everyLevel()) {
        DeepTriple t(5, 1, Layout::Padded);
        for (int32_t x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) {
                t.current.at(x, 0)[c] = x == 2 ? 65535 : sky[c];
                t.previous.at(x, 0)[c] = previous[c];
                t.next.at(x, 0)[c] = next[c];
            }
        EXPECT_EQ(processDeepFrame(make(6.5f, 7.0f, 0.5f, 1.0f), t.frames(), {}, level), level);
        for (int32_t x = 0; x < 5; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(t.current.at(x, 0)[c], expected[x][c]) << engineLevelName(level) << " x " << x << " c" << c;
            EXPECT_EQ(t.current.at(x, 0)[3], kFourth);
        }
    }
}

// The views paint per pixel: every painted pixel gets the painted colour widened, also
// where its high bytes already held that colour (its low bytes do not survive), and a
// pixel that differs from red in the red channel alone is painted too.
TEST_F(DeepFrame, ViewsPaintEveryPaintedPixelWidened) {
    struct Case {
        const char* name;
        int32_t view;
        uint16_t sky[3], bird[3];  // bird at the centre of a 9 x 9 frame; none where equal to sky
    };
    const Case cases[] = {
        {"dark red bird, detected view", 1, {0x6412, 0x6434, 0x6456}, {0x0011, 0x0022, 0x8033}},
        {"bird already red, detected view", 1, {0x6412, 0x6434, 0x6456}, {0x0012, 0x0034, 0xFF56}},
        {"dark sky, weight view", 2, {0x0040, 0x0040, 0x0040}, {0x0040, 0x0040, 0x0040}},
        {"red sky, outline view", 3, {0x0034, 0x0034, 0xFF34}, {0xFF00, 0xFF00, 0x0000}},
    };
    for (const Case& c : cases) {
        for (const EngineLevel level : everyLevel()) {
            SCOPED_TRACE(std::string(c.name) + " at " + engineLevelName(level));
            DeepTriple t(9, 9, Layout::Padded);
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < 9; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        t.current.at(x, y)[ch] = x == 4 && y == 4 ? c.bird[ch] : c.sky[ch];
                        t.previous.at(x, y)[ch] = c.sky[ch];
                        t.next.at(x, y)[ch] = c.sky[ch];
                    }
            processDeepFrame(make(6.5f, 7.0f, 1.0f, 2.0f, c.view), t.frames(), {}, level);
            for (int32_t y = 0; y < 9; ++y) {
                for (int32_t x = 0; x < 9; ++x) {
                    const int32_t d = (x - 4) * (x - 4) + (y - 4) * (y - 4);
                    bool painted = false;
                    if (c.view == 1) painted = d == 0;
                    if (c.view == 2) painted = true;
                    if (c.view == 3) {  // the ring just outside the grown mask (distance 3)
                        bool touches = false;
                        for (int32_t dy = -1; dy <= 1; ++dy)
                            for (int32_t dx = -1; dx <= 1; ++dx)
                                touches = touches || (x + dx - 4) * (x + dx - 4) + (y + dy - 4) * (y + dy - 4) <= 9;
                        painted = d > 9 && touches;
                    }
                    const uint16_t* px = t.current.at(x, y);
                    const uint16_t* was = x == 4 && y == 4 ? c.bird : c.sky;
                    const uint16_t red[3] = {0, 0, 65535}, black[3] = {0, 0, 0};
                    const uint16_t* want = !painted ? was : (c.view == 2 ? black : red);
                    for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(px[ch], want[ch]) << x << "," << y << " c" << ch;
                }
            }
        }
    }
}

// Random frames, every layout, several widths and settings: every level gives the
// reference level's samples, the untouched ones included.
TEST_F(DeepFrame, EveryLevelMatchesTheReferenceLevel) {
    uint32_t seed = 7;
    int64_t repaired = 0;
    for (const FilterSettings& s : kSettings) {
        for (const Layout layout : kLayouts) {
            for (const int32_t width : kWidths) {
                const int32_t height = 3 + int32_t(seed % 11);
                DeepTriple t = randomTriple(width, height, layout, ++seed * 2654435761u);
                DeepTriple reference = t;
                processDeepFrame(s, reference.frames(), {}, EngineLevel::Reference);
                const std::vector<uint16_t> expected = reference.current.samples();
                for (const EngineLevel level : everyLevel()) {
                    Engine engine(int32_t(seed % 3) + 1);
                    engine.setLevelCap(level);
                    DeepTriple run = t;
                    engine.processDeep(s, run.frames());
                    const std::string where = std::to_string(width) + "x" + std::to_string(height) + " " +
                                              test::layoutName(layout) + " at " + engineLevelName(level) +
                                              " threshold " + std::to_string(s.threshold);
                    // Every sample compared: the untouched ones, the fourth and the padding included.
                    ASSERT_EQ(run.current.samples(), expected) << where;
                }
                for (size_t i = 0; i < expected.size(); ++i) repaired += expected[i] != t.current.samples()[i];
            }
        }
    }
    EXPECT_GT(repaired, 1000);  // the fixtures do exercise the blend
}

// Frames taller than a band of the fast detection (256 rows), on three threads: the bands'
// edges, where the search windows reach into the next band, give the reference's samples,
// and the fast levels never form a whole 8-bit frame.
TEST_F(DeepFrame, BandedDetectionMatchesTheReferenceAcrossBands) {
    constexpr int32_t kWidth = 33, kHeight = 600;
    const DeepTriple t = randomTriple(kWidth, kHeight, Layout::Padded, 99u);
    for (const FilterSettings& s : {make(6.5f, 7.0f, 1.0f, 2.0f), make(6.5f, 12.0f, 2.0f, 3.0f), make(0.0f, 3.0f, 0.0f, 0.0f)}) {
        DeepTriple reference = t;
        processDeepFrame(s, reference.frames(), {}, EngineLevel::Reference);
        for (const EngineLevel level : everyLevel()) {
            if (!isFastLevel(level)) continue;
            SCOPED_TRACE(std::string(engineLevelName(level)) + " search " + std::to_string(s.searchRadius));
            EngineState state;
            const RowPoolScope pool(&state.poolOf(3));
            DeepTriple run = t;
            ASSERT_EQ(runDeepFrame(state, s, run.frames(), {}, level), level);
            EXPECT_EQ(run.current.samples(), reference.current.samples());
            EXPECT_LT(state.deep.previous.size(), size_t(kWidth) * kHeight * 4) << "a whole 8-bit frame was formed";
        }
    }
}

// 8-bit frames, and the same frames widened to 16 bits.
struct Widened {
    FrameBuffer current, previous, next;
    DeepTriple deep;

    Widened(int32_t w, int32_t h, uint32_t seed)
        : current(w, h), previous(w, h), next(w, h), deep(w, h, Layout::Padded) {
        Rng rng{seed};
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                auto sky = [&](int c) { return uint8_t(70 + (x * 3 + y * 2 + c * 30) % 110 + rng.below(4)); };
                previous.set(x, y, Rgb{sky(0), sky(1), sky(2)});
                next.set(x, y, Rgb{sky(0), sky(1), sky(2)});
                current.set(x, y, Rgb{sky(0), sky(1), sky(2)});
                if (rng.below(12) == 0) current.set(x, y, Rgb{uint8_t(rng.next()), uint8_t(rng.next()), 10});
            }
        }
        FrameBuffer* eight[3] = {&current, &previous, &next};
        DeepBuffer* sixteen[3] = {&deep.current, &deep.previous, &deep.next};
        for (int f = 0; f < 3; ++f)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const Rgb c = eight[f]->at(x, y);
                    sixteen[f]->at(x, y)[0] = uint16_t(c.b * 257);
                    sixteen[f]->at(x, y)[1] = uint16_t(c.g * 257);
                    sixteen[f]->at(x, y)[2] = uint16_t(c.r * 257);
                }
    }
};

// Widened 8-bit data takes the 8-bit decisions: where the weight is 0, or 1 over an even
// neighbour sum, every sample is the 8-bit result widened; each view is the 8-bit view
// widened, pixel for pixel.
TEST_F(DeepFrame, WidenedEightBitDataGivesTheEightBitResultsWidened) {
    for (const int32_t view : {0, 1, 2, 3}) {
        Widened t(41, 23, 12345u + uint32_t(view));
        const FilterSettings s = make(6.5f, 7.0f, 1.0f, 2.0f, view);
        std::vector<float> weights(41 * 23, 0.0f);
        repairWeightRows(s, FrameTriple{t.current.row0(), t.previous.row0(), t.next.row0(), t.current.pitch(), 41, 23},
                         {}, [&](int32_t y, const float* row) { std::memcpy(&weights[size_t(y) * 41], row, 41 * 4); });
        FrameBuffer eight = t.current;
        processFrame(s, eight.row0(), t.previous.row0(), t.next.row0(), eight.pitch(), 41, 23);
        processDeepFrame(s, t.deep.frames());

        int64_t exact = 0, full = 0;
        for (int32_t y = 0; y < 23; ++y) {
            for (int32_t x = 0; x < 41; ++x) {
                const Rgb out8 = eight.at(x, y), p = t.previous.at(x, y), n = t.next.at(x, y);
                const uint16_t* out16 = t.deep.current.at(x, y);
                const float weight = weights[size_t(y) * 41 + x];
                const uint8_t o[3] = {out8.b, out8.g, out8.r}, pv[3] = {p.b, p.g, p.r}, nv[3] = {n.b, n.g, n.r};
                for (int c = 0; c < 3; ++c) {
                    const bool evenSum = (pv[c] + nv[c]) % 2 == 0;
                    if (view != 0 || weight == 0.0f || (weight == 1.0f && evenSum)) {
                        ASSERT_EQ(out16[c], o[c] * 257) << "view " << view << " at " << x << "," << y << " c" << c;
                        ++exact;
                        full += weight == 1.0f;
                    }
                }
                EXPECT_EQ(out16[3], kFourth);
            }
        }
        if (view == 0) {
            EXPECT_GT(full, 100) << "the fixture repairs pixels in full";
        }
        EXPECT_GT(exact, 41 * 23);
    }
}

TEST_F(DeepFrame, EmptyFramesTouchNothing) {
    DeepTriple t(3, 2, Layout::Padded);
    const std::vector<uint16_t> before = t.current.samples();
    DeepFrameTriple f = t.frames();
    f.width = 0;
    processDeepFrame(make(6.5f, 7.0f, 1.0f, 2.0f), f);
    f.width = 3;
    f.height = -1;
    processDeepFrame(make(6.5f, 7.0f, 1.0f, 2.0f), f);
    EXPECT_EQ(t.current.samples(), before);
}

}  // namespace
}  // namespace zelquin
