// --align: the motion estimate, the moved neighbours and their uncovered border, and the
// repair of a panned frame from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Engine.h"
#include "filter/Alignment.h"
#include "filter/DeepFilter.h"
#include "filter/MotionEstimate.h"
#include "filter/Resample.h"
#include "PannedScene.h"

namespace zelquin::cli {
namespace {

using clitest::paintBird;
using clitest::Scene;

constexpr int32_t kThreads = 3;  // the passes' threads: the bytes are those of any count

Motion motionBetween(const Frame& a, const Frame& b) {
    const MotionSignature sa(a, kThreads), sb(b, kThreads);
    return estimateMotion(sa, b, sb, kThreads);
}

TEST(Alignment, SubPixelShiftIsFoundWithinAHundredthOfAFrame) {
    const Scene scene(7);
    const Frame reference = scene.frame(320, 240, 0.0f, 0.0f);
    struct Case {
        float dx, dy;
        bool deep;
        float brightness;
    };
    const Case cases[] = {{0.3f, -0.7f, false, 1.0f}, {2.45f, 1.2f, false, 1.0f}, {-5.2f, 0.35f, false, 1.0f},
                          {12.6f, -8.1f, false, 1.0f}, {-1.55f, 2.8f, true, 1.0f}, {0.0f, 0.0f, false, 1.0f},
                          // a flash: the same view much brighter, its highlights clipped
                          {1.7f, -0.4f, false, 1.4f}};
    for (const Case& c : cases) {
        Frame moved = scene.frame(320, 240, c.dx, c.dy, c.deep, c.brightness);
        paintBird(moved, 100, 80, 6);  // birds in one frame only do not move it
        paintBird(moved, 250, 170, 4);
        const Frame ref = c.deep ? scene.frame(320, 240, 0.0f, 0.0f, true) : reference;
        const Motion m = motionBetween(ref, moved);
        EXPECT_TRUE(m.isTranslation()) << c.dx << "," << c.dy << " taken for a turn";
        const Translation t = m.translation();
        EXPECT_NEAR(t.dx, -c.dx, 0.05f) << c.dx << "," << c.dy << " deep " << c.deep << " x" << c.brightness;
        EXPECT_NEAR(t.dy, -c.dy, 0.05f) << c.dx << "," << c.dy << " deep " << c.deep << " x" << c.brightness;
    }
}


// Output frame of `current` repaired from its neighbours, moved onto it first with `align`
// (and brought to its exposure with `exposure`), as a run with those options makes it.
Frame repaired(const Frame& current, const Frame& previous, const Frame& next, bool align, bool exposure = false,
               NeighbourAligner* used = nullptr) {
    std::vector<const Frame*> sources{&current, &previous, &next};
    NeighbourAligner own(kThreads);
    NeighbourAligner& aligner = used ? *used : own;
    ExposureMatcher matcher(kThreads);
    if (align) sources = aligner.align(sources, {5, 4, 6}, exposure ? &matcher : nullptr);
    else if (exposure) sources = matcher.match(sources);
    Frame out = current;
    Engine engine(kThreads);
    const FilterSettings settings;
    if (current.deep) {
        runDeepFrame(engine, settings, out, sources);
    } else {
        const FrameTriple frames{out.pixels.data(), sources[1]->pixels.data(), sources[2]->pixels.data(), out.pitch(),
                                 out.width, out.height};
        engine.process(settings, frames);
    }
    return out;
}

// Sample c of pixel (x, y) in 8-bit levels.
float levelAt(const Frame& f, int32_t x, int32_t y, int c) {
    const size_t i = (size_t(y) * size_t(f.width) + size_t(x)) * 4 + size_t(c);
    return f.deep ? float(f.samples()[i]) / 257.0f : float(f.pixels[i]);
}

// The largest difference of a colour sample between two frames within a box.
float largestDifference(const Frame& a, const Frame& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    float largest = 0.0f;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(levelAt(a, x, y, c) - levelAt(b, x, y, c)));
    return largest;
}

TEST(Alignment, BirdInAPanIsRepairedFromTheMovedNeighbours) {
    const Scene scene(11);
    constexpr int32_t w = 320, h = 240;
    struct Case {
        const char* name;
        float vx, vy;  // the pan, pixels a frame
        bool deep;
        float nextBrightness;  // the next frame a flash, with --match-exposure
    };
    const Case cases[] = {{"pan", 2.6f, -0.7f, false, 1.0f},
                          {"deep", -4.3f, 1.45f, true, 1.0f},
                          {"flash next", 1.8f, 0.4f, false, 1.3f}};
    for (const Case& c : cases) {
        const Frame clean = scene.frame(w, h, 0.0f, 0.0f, c.deep);
        Frame current = clean;
        paintBird(current, 150, 110, 5);
        const Frame previous = scene.frame(w, h, -c.vx, -c.vy, c.deep);
        const Frame next = scene.frame(w, h, c.vx, c.vy, c.deep, c.nextBrightness);
        const bool flash = c.nextBrightness != 1.0f;
        const Frame moved = repaired(current, previous, next, true, flash);
        // The bird's box (its margin too) is the clean frame's within a small bound ...
        EXPECT_LE(largestDifference(moved, clean, 140, 100, 161, 121), 6.0f) << c.name;
        // ... and the rest is untouched.
        EXPECT_EQ(largestDifference(moved, current, 0, 0, w, 90), 0.0f) << c.name;
        EXPECT_EQ(largestDifference(moved, current, 0, 130, w, h), 0.0f) << c.name;
        // In place, the neighbours paint the scene shifted by the camera's motion.
        const Frame plain = repaired(current, previous, next, false, flash);
        EXPECT_GT(largestDifference(plain, clean, 140, 100, 161, 121), 12.0f) << c.name;
    }
}

TEST(Alignment, UncoveredBorderIsComparedWithTheCoveringNeighbourOrLeft) {
    const Scene scene(3);
    constexpr int32_t w = 320, h = 240;
    const Frame clean = scene.frame(w, h, 0.0f, 0.0f);
    // A pan of 5.5 pixels a frame to the right: the moved previous frame lacks the right
    // edge's 6 columns, the moved next frame the left edge's.
    const Frame previous = scene.frame(w, h, -5.5f, 0.0f), next = scene.frame(w, h, 5.5f, 0.0f);
    Frame current = clean;
    paintBird(current, 3, 60, 2);        // in the strip the next frame does not cover
    paintBird(current, w - 4, 180, 2);   // in the strip the previous frame does not cover
    const Frame out = repaired(current, previous, next, true);
    EXPECT_LE(largestDifference(out, clean, 0, 55, 8, 66), 6.0f);
    EXPECT_LE(largestDifference(out, clean, w - 8, 175, w, 186), 6.0f);
    EXPECT_EQ(largestDifference(out, current, 0, 0, w, 50), 0.0f);  // no change from missing data
    EXPECT_EQ(largestDifference(out, current, 0, 70, w, 170), 0.0f);
    // Both neighbours to the same side (the camera shook back): the right strip is covered by
    // neither, and a bird there is left as it is; the other is repaired.
    const Frame shaken = scene.frame(w, h, -5.5f, 0.0f);
    const Frame kept = repaired(current, shaken, shaken, true);
    EXPECT_EQ(largestDifference(kept, current, w - 5, 0, w, h), 0.0f);
    EXPECT_LE(largestDifference(kept, clean, 0, 55, 8, 66), 6.0f);
}

// The displacement the turn of a camera by `degrees` about the frame's centre makes at (x, y)
// (see Scene::turnedFrame): the next frame shows the current one's (x, y) there.
Translation turnAt(int32_t w, int32_t h, float degrees, float x, float y) {
    const double t = -double(degrees) * 3.14159265358979323846 / 180.0;
    const double px = x - 0.5 * (w - 1), py = y - 0.5 * (h - 1);
    return {float(std::cos(t) * px - std::sin(t) * py - px), float(std::sin(t) * px + std::cos(t) * py - py)};
}

TEST(Alignment, TurnedCameraIsFoundAsASimilarity) {
    const Scene scene(5);
    constexpr int32_t w = 320, h = 240;
    const Frame reference = scene.turnedFrame(w, h, 0.0f);
    for (const float degrees : {0.4f, -0.7f}) {
        Frame turned = scene.turnedFrame(w, h, degrees);
        paintBird(turned, 60, 50, 5);  // a bird does not move it
        const Motion m = motionBetween(reference, turned);
        EXPECT_FALSE(m.isTranslation()) << degrees;
        // The estimate's displacement at the centre and the corners is the turn's.
        for (const auto& [x, y] : {std::pair{159.5f, 119.5f}, std::pair{0.0f, 0.0f}, std::pair{319.0f, 0.0f},
                                   std::pair{0.0f, 239.0f}, std::pair{319.0f, 239.0f}}) {
            const Translation want = turnAt(w, h, degrees, x, y), got = m.at(x, y);
            EXPECT_NEAR(got.dx, want.dx, 0.08f) << degrees << " at " << x << "," << y;
            EXPECT_NEAR(got.dy, want.dy, 0.08f) << degrees << " at " << x << "," << y;
        }
        // The other direction is its inverse.
        const Motion back = inverse(m);
        const Translation there = m.at(300.0f, 20.0f), round = back.at(300.0f + there.dx, 20.0f + there.dy);
        EXPECT_NEAR(there.dx + round.dx, 0.0f, 1e-3f);
        EXPECT_NEAR(there.dy + round.dy, 0.0f, 1e-3f);
    }
}

TEST(Alignment, BirdNearTheCornerOfATurnedFrameIsRepaired) {
    // A camera rolling 0.6 degrees a frame: near the corners the neighbours are more than a
    // pixel from where a translation puts them, and the turn's warp brings them back.
    const Scene scene(13);
    constexpr int32_t w = 320, h = 240;
    const Frame clean = scene.turnedFrame(w, h, 0.0f);
    Frame current = clean;
    paintBird(current, 290, 25, 4);
    paintBird(current, 30, 215, 4);
    const Frame previous = scene.turnedFrame(w, h, -0.6f), next = scene.turnedFrame(w, h, 0.6f);
    NeighbourAligner aligner(kThreads);
    const Frame out = repaired(current, previous, next, true, false, &aligner);
    EXPECT_FALSE(aligner.previousMotion().isTranslation());
    EXPECT_FALSE(aligner.nextMotion().isTranslation());
    EXPECT_LE(largestDifference(out, clean, 282, 17, 299, 34), 5.0f);
    EXPECT_LE(largestDifference(out, clean, 22, 207, 39, 224), 5.0f);
    EXPECT_EQ(largestDifference(out, current, 0, 60, w, 190), 0.0f);  // nothing else changes
    // Moved by the translation at the centre alone, the corners' repair paints a displaced copy.
    Frame shiftedPrevious, shiftedNext;
    translateFrame(previous, aligner.previousMotion().at(159.5f, 119.5f), shiftedPrevious, kThreads);
    translateFrame(next, aligner.nextMotion().at(159.5f, 119.5f), shiftedNext, kThreads);
    const Frame translated = repaired(current, shiftedPrevious, shiftedNext, false);
    EXPECT_GT(std::max(largestDifference(translated, clean, 282, 17, 299, 34),
                       largestDifference(translated, clean, 22, 207, 39, 224)),
              8.0f);
}

TEST(Alignment, PannedNeighboursTakeTheTranslationsPasses) {
    // A pure translation keeps the separable passes: the moved neighbours are byte for byte
    // the frames translateFrame makes (where they cover the frame: the rest is filled), and
    // the turn's warp is not used.
    const Scene scene(11);
    const Frame current = scene.frame(320, 240, 0.0f, 0.0f);
    const Frame previous = scene.frame(320, 240, -2.6f, 0.7f), next = scene.frame(320, 240, 2.6f, -0.7f);
    NeighbourAligner aligner(kThreads);
    const std::vector<const Frame*> moved = aligner.align({&current, &previous, &next}, {5, 4, 6});
    for (int i = 0; i < 2; ++i) {
        const Motion m = i == 0 ? aligner.previousMotion() : aligner.nextMotion();
        ASSERT_TRUE(m.isTranslation()) << i;
        Frame expected;
        translateFrame(i == 0 ? previous : next, m.translation(), expected, kThreads);
        const Covered covered = coveredBy(320, 240, m);
        ASSERT_FALSE(covered.turned);
        int64_t differing = 0;
        for (int32_t y = covered.y0; y < covered.y1; ++y)
            for (int32_t x = covered.x0; x < covered.x1; ++x)
                differing += std::memcmp(moved[size_t(i + 1)]->pixels.data() + (size_t(y) * 320 + size_t(x)) * 4,
                                         expected.pixels.data() + (size_t(y) * 320 + size_t(x)) * 4, 4) != 0;
        EXPECT_EQ(differing, 0) << i;
        EXPECT_GT((covered.x1 - covered.x0) * (covered.y1 - covered.y0), 300 * 230) << i;
    }
}

TEST(Alignment, VectorResamplingGivesThePortableBytes) {
    if (cpuEngineLevel() < EngineLevel::Avx2) GTEST_SKIP() << "this CPU has no AVX2";
    const Scene scene(9);
    for (const bool deep : {false, true}) {
        const Frame in = scene.frame(203, 61, 0.0f, 0.0f, deep);  // a width that leaves a remainder
        for (const Translation move : {Translation{0.37f, -1.81f}, Translation{-5.5f, 0.0f}, Translation{210.0f, 3.25f}}) {
            Frame portable, vector;
            translateFrame(in, move, portable, kThreads, EngineLevel::Scalar);
            translateFrame(in, move, vector, kThreads, EngineLevel::Avx2);
            EXPECT_TRUE(portable.pixels == vector.pixels) << "deep " << deep << " move " << move.dx << "," << move.dy;
        }
        for (const Motion turn : {Motion(0.37f, -1.81f, -2e-4f, 7e-3f), Motion(-5.5f, 2.0f, 3e-3f, -1e-2f)}) {
            Frame portable, vector;
            warpFrame(in, turn, portable, kThreads, EngineLevel::Scalar);
            warpFrame(in, turn, vector, kThreads, EngineLevel::Avx2);
            EXPECT_TRUE(portable.pixels == vector.pixels) << "deep " << deep << " turn " << turn.a << "," << turn.b;
        }
    }
}

TEST(Alignment, ResamplingMovesByTheFractionAndKeepsFlatAreasExact) {
    // An integer move is a copy; a fractional one of a ramp is the ramp at the new place; a
    // step gains no overshoot.
    Frame ramp;
    ramp.resize(16, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c) ramp.pixels[(size_t(y) * 16 + size_t(x)) * 4 + size_t(c)] = uint8_t(x < 8 ? 40 : 200);
    Frame moved;
    translateFrame(ramp, {2.0f, 0.0f}, moved, kThreads);
    EXPECT_EQ(moved.pixels[6 * 4], 200);
    EXPECT_EQ(moved.pixels[5 * 4], 40);
    translateFrame(ramp, {0.5f, 0.25f}, moved, kThreads);
    for (int32_t x = 0; x < 16; ++x) {
        const int v = moved.pixels[(size_t(x)) * 4];
        EXPECT_GE(v, 40);
        EXPECT_LE(v, 200);
        if (x < 6) EXPECT_EQ(v, 40);
        if (x >= 8) EXPECT_EQ(v, 200);
    }
    const Covered covered = coveredBy(16, 4, {2.5f, -1.0f});
    EXPECT_EQ(covered.x0, 0);
    EXPECT_EQ(covered.x1, 13);  // 12 + 2.5 = 14.5 <= 15, 13 + 2.5 > 15
    EXPECT_EQ(covered.y0, 1);
    EXPECT_EQ(covered.y1, 4);
}

}  // namespace
}  // namespace zelquin::cli
