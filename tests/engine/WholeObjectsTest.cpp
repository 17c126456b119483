// Whole objects (FrameOptions::whole): the growth from the detected pixels over the rest of
// each object, on small scenes that show what it must grow into and what it must leave.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DeepFrame.h"
#include "Engine.h"
#include "EngineLevel.h"
#include "ProcessFrame.h"
#include "TestFrames.h"

namespace zelquin {
namespace {

using test::FrameBuffer;
using test::Rgb;
using test::Rng;

constexpr int32_t kW = 48, kH = 24;
const Rgb kSky{200, 190, 180};

// A pixel is repaired when it ends within a colour distance of 12 of the clean frame.
bool near(Rgb a, Rgb b) {
    const int db = a.b - b.b, dg = a.g - b.g, dr = a.r - b.r;
    return db * db + dg * dg + dr * dr <= 144;
}

Rgb mix(Rgb scene, Rgb bird, float alpha) {
    auto m = [&](uint8_t s, uint8_t b) { return uint8_t(std::lround(s + (b - s) * alpha)); };
    return {m(scene.b, bird.b), m(scene.g, bird.g), m(scene.r, bird.r)};
}

// Three frames of one scene (what `scene` gives for frames -1, 0 and +1, with sensor noise of
// up to 2 a channel), the clean current frame, and a bird painted on the current one with
// the coverage `alpha` gives (0 outside it).
struct Scene {
    FrameBuffer previous{kW, kH}, current{kW, kH}, next{kW, kH}, clean{kW, kH};
    std::vector<float> alpha = std::vector<float>(size_t(kW) * kH, 0.0f);

    Scene(const std::function<Rgb(int32_t frame, int32_t x, int32_t y)>& scene,
          const std::function<float(int32_t x, int32_t y)>& bird, Rgb birdColour, uint32_t seed = 5) {
        Rng rng{seed};
        auto noisy = [&](Rgb c) {
            auto n = [&](uint8_t v) { return uint8_t(std::clamp(int(v) + int(rng.below(5)) - 2, 0, 255)); };
            return Rgb{n(c.b), n(c.g), n(c.r)};
        };
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                previous.set(x, y, noisy(scene(-1, x, y)));
                next.set(x, y, noisy(scene(1, x, y)));
                const Rgb c = noisy(scene(0, x, y));
                clean.set(x, y, c);
                const float a = bird ? bird(x, y) : 0.0f;
                alpha[size_t(y) * kW + x] = a;
                current.set(x, y, a > 0.0f ? mix(c, birdColour, a) : c);
            }
    }

    bool birdAt(int32_t x, int32_t y) const { return alpha[size_t(y) * kW + x] > 0.0f; }
    // Farther than `d` (a square's half-size) from every bird pixel.
    bool clearOfBird(int32_t x, int32_t y, int32_t d) const {
        for (int32_t yy = std::max(0, y - d); yy <= std::min(kH - 1, y + d); ++yy)
            for (int32_t xx = std::max(0, x - d); xx <= std::min(kW - 1, x + d); ++xx)
                if (birdAt(xx, yy)) return false;
        return true;
    }
};

struct Outcome {
    FrameBuffer out;
    std::vector<uint8_t> detected;
    WholeObjects counts;
};

Outcome runOn(const Scene& s, bool whole, EngineLevel level = kHighestEngineLevel, WholeObjects bounds = {},
          const uint8_t* region = nullptr, RegionMode mode = RegionMode::Everywhere) {
    Outcome r{s.current, std::vector<uint8_t>(size_t(kW) * kH, 0xAA), bounds};
    FrameOptions options;
    options.region = region;
    options.regionMode = mode;
    options.detected = r.detected.data();
    if (whole) options.whole = &r.counts;
    processFrameWithOptions(FilterSettings{}, test::triple(r.out, s.previous, s.next), options, level);
    return r;
}

// The bird pixels a run leaves more than 12 from the clean frame.
int leftOver(const Scene& s, const FrameBuffer& out) {
    int left = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) left += s.birdAt(x, y) && !near(out.at(x, y), s.clean.at(x, y));
    return left;
}

Rgb flatSky(int32_t, int32_t, int32_t) { return kSky; }

// A dark bird flying right: a solid head and a faint, translucent wing behind it (5 px
// whose colour lies between half the threshold and the threshold from the sky).
float streak(int32_t x, int32_t y) {
    if (y < 10 || y > 12 || x < 10 || x > 19) return 0.0f;
    return x <= 14 ? 1.0f : 0.07f;
}

// Every level gives the same bytes and the same mask as the reference.
void expectSameAtEveryLevel(const Scene& s, const Outcome& reference) {
    for (int32_t l = 1; l <= int32_t(cpuEngineLevel()); ++l) {
        const Outcome fast = runOn(s, true, EngineLevel(l));
        EXPECT_EQ(fast.out.bytes(), reference.out.bytes()) << engineLevelName(EngineLevel(l));
        EXPECT_EQ(fast.detected, reference.detected) << engineLevelName(EngineLevel(l));
    }
}

TEST(WholeObjects, ASoftEdgedBirdIsRepairedInFullAndNothingElseChanges) {
    const Scene s(flatSky, streak, Rgb{30, 30, 35});
    const Outcome plain = runOn(s, false);
    const Outcome whole = runOn(s, true, EngineLevel::Reference);
    EXPECT_GT(leftOver(s, plain.out), 0) << "the plain run leaves no edge: the fixture shows nothing";
    EXPECT_EQ(leftOver(s, whole.out), 0);
    EXPECT_EQ(whole.counts.objects, 1);
    EXPECT_GT(whole.counts.grown, 0);
    EXPECT_EQ(whole.counts.capped, 0);
    // Away from the bird (its grown edge at most 3 steps, then the margin of 3), every byte is
    // the input's, as in the plain run.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            if (!s.clearOfBird(x, y, 6)) continue;
            ASSERT_EQ(whole.out.at(x, y), s.current.at(x, y)) << x << "," << y;
            ASSERT_EQ(whole.detected[size_t(y) * kW + x], 0) << x << "," << y;
        }
    // Seeds are the plain detection; grown pixels are 2, all on the bird.
    for (size_t i = 0; i < whole.detected.size(); ++i) {
        if (plain.detected[i] != 0) EXPECT_EQ(whole.detected[i], 1) << i;
        else if (whole.detected[i] == 2) { EXPECT_TRUE(s.birdAt(int32_t(i % kW), int32_t(i / kW))) << i; }
    }
    expectSameAtEveryLevel(s, whole);
}

TEST(WholeObjects, ADarkBirdBesideADarkCloudIsRepairedWhole) {
    const Rgb cloud{40, 42, 48};
    auto scene = [&](int32_t, int32_t x, int32_t) { return x < 16 ? cloud : kSky; };
    auto bird = [](int32_t x, int32_t y) { return x >= 17 && x <= 32 && y >= 9 && y <= 12 ? 1.0f : 0.0f; };
    const Scene s(scene, bird, cloud);
    const Outcome plain = runOn(s, false);
    const Outcome whole = runOn(s, true, EngineLevel::Reference);
    EXPECT_GT(leftOver(s, plain.out), 8) << "the cloud's colour should hide the bird's near end";
    EXPECT_EQ(leftOver(s, whole.out), 0);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < 14; ++x) ASSERT_EQ(whole.out.at(x, y), s.current.at(x, y)) << x << "," << y;
    expectSameAtEveryLevel(s, whole);
}

// A light bird of a grey cloud's colour, 3 px from the cloud: every neighbour's search window
// holds its colour, so the detection marks nothing. It departs from the scene at its place
// (the neighbours agree there, and no pixel of theirs within one pixel is near it), so it
// seeds itself and is repaired whole, soft edge included; nothing else changes.
TEST(WholeObjects, ABirdTheDetectionMissesSeedsItself) {
    const Rgb cloud{150, 150, 155};
    auto scene = [&](int32_t, int32_t x, int32_t) { return x >= 4 && x <= 10 ? cloud : kSky; };
    auto bird = [](int32_t x, int32_t y) {
        if (x < 12 || x > 17 || y < 9 || y > 13) return 0.0f;
        return x == 12 || x == 17 || y == 9 || y == 13 ? 0.3f : 1.0f;  // a core and a soft rim
    };
    const Scene s(scene, bird, cloud);
    const Outcome plain = runOn(s, false);
    const Outcome whole = runOn(s, true, EngineLevel::Reference);
    int plainMarked = 0;
    for (uint8_t m : plain.detected) plainMarked += m != 0;
    EXPECT_EQ(plainMarked, 0) << "the detection finds the bird: the fixture shows nothing";
    EXPECT_GT(leftOver(s, plain.out), 0);
    EXPECT_EQ(leftOver(s, whole.out), 0);
    EXPECT_EQ(whole.counts.objects, 1);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t m = whole.detected[size_t(y) * kW + x];
            if (m != 0) EXPECT_TRUE(m == 2 && s.birdAt(x, y)) << int(m) << " at " << x << "," << y;
            if (s.clearOfBird(x, y, 3)) ASSERT_EQ(whole.out.at(x, y), s.current.at(x, y)) << x << "," << y;
        }
    expectSameAtEveryLevel(s, whole);
}

// Beside a bird, what moves or changes between the neighbours is never grown into: the
// grown pixels stay on the bird.
TEST(WholeObjects, SceneChangesBesideABirdDoNotGrow) {
    auto bird = [](int32_t x, int32_t y) { return x >= 20 && x <= 23 && y >= 10 && y <= 12 ? 1.0f : 0.0f; };
    // A cloud edge (soft, 4 px) drifting 2 px a frame right past the bird.
    auto drifting = [](int32_t frame, int32_t x, int32_t) {
        const float edge = 24.0f + 2.0f * frame;
        const float a = std::clamp((edge - float(x)) / 4.0f, 0.0f, 1.0f);
        return mix(kSky, Rgb{120, 120, 125}, a);
    };
    // The current frame 3 % brighter than both neighbours.
    auto flicker = [](int32_t frame, int32_t x, int32_t y) {
        const Rgb c{uint8_t(150 + x), uint8_t(140 + y), uint8_t(130 + (x + y) / 2)};
        if (frame != 0) return c;
        return Rgb{uint8_t(c.b * 1.03f), uint8_t(c.g * 1.03f), uint8_t(c.r * 1.03f)};
    };
    // A slow exposure ramp: each frame 4 levels brighter.
    auto ramp = [](int32_t frame, int32_t x, int32_t) {
        const uint8_t v = uint8_t(150 + x + 4 * frame);
        return Rgb{v, v, v};
    };
    // Foliage in wind: a texture whose every pixel moves by its own -reach .. reach px each
    // frame (leaves by 1, and by 3 with sky showing between them).
    auto foliageMoving = [](int32_t reach) {
        return [reach](int32_t frame, int32_t x, int32_t y) {
            const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(frame + 2) * 83492791u);
            const int32_t sx = x + int32_t(h % uint32_t(2 * reach + 1)) - reach;
            const uint8_t v = uint8_t(60 + ((sx / 2 + y / 2) % 2) * 70 + (sx * 13) % 20);
            if (reach > 1 && (sx / 3 + y / 3) % 4 == 0) return kSky;
            return Rgb{uint8_t(v / 2), v, uint8_t(v / 3)};
        };
    };
    const auto foliage = foliageMoving(1);
    // Grain: every frame its own noise of up to 12 a channel.
    auto grain = [](int32_t frame, int32_t x, int32_t y) {
        const uint32_t h = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ (uint32_t(frame + 2) * 97u);
        auto g = [&](uint8_t v, int shift) { return uint8_t(v + int((h >> shift) % 25) - 12); };
        return Rgb{g(kSky.b, 0), g(kSky.g, 8), g(kSky.r, 16)};
    };
    const struct {
        const char* name;
        std::function<Rgb(int32_t, int32_t, int32_t)> scene;
    } cases[] = {{"drifting cloud edge", drifting}, {"flicker", flicker}, {"exposure ramp", ramp},
                 {"foliage", foliage},           {"foliage and sky, 3 px", foliageMoving(3)},
                 {"grain", grain}};
    for (const auto& c : cases) {
        // Without a bird the scene seeds no object of its own: the frame is the plain run's.
        const Scene empty(c.scene, nullptr, kSky);
        const Outcome alone = runOn(empty, true);
        EXPECT_EQ(alone.counts.objects, 0) << c.name;
        EXPECT_EQ(alone.out.bytes(), runOn(empty, false).out.bytes()) << c.name;
        const Scene s(c.scene, bird, Rgb{20, 20, 25});
        const Outcome whole = runOn(s, true);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                if (whole.detected[size_t(y) * kW + x] == 2) ADD_FAILURE() << c.name << ": grown at " << x << "," << y << (s.birdAt(x, y) ? " (bird)" : "");
        // Nothing was grown at all: the bird's edge is hard, its body detected.
        EXPECT_EQ(whole.counts.grown, 0) << c.name;
    }
}

// A frame of dense noise between two still neighbours: every object would take the frame.
// The growth stops at the bounds, says so, and undoes each capped object's growth.
TEST(WholeObjects, DenseNoiseIsCapped) {
    auto noise = [&](int32_t frame, int32_t x, int32_t y) {
        if (frame != 0) return kSky;
        const uint32_t h = uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u);
        return h % 2 ? Rgb{uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24)} : mix(kSky, Rgb{0, 0, 0}, 0.06f);
    };
    const Scene s(noise, nullptr, kSky);
    const Outcome plain = runOn(s, false);
    const struct {
        const char* name;
        WholeObjects bounds;
    } cases[] = {{"object", [] {
                      WholeObjects w;
                      w.objectMost = 100;
                      return w;
                  }()},
                 {"frame", [] {
                      WholeObjects w;
                      w.frameMost = 40;
                      return w;
                  }()},
                 {"per seed", [] {
                      WholeObjects w;
                      w.objectBase = 0;
                      w.objectPerSeed = 0;
                      return w;
                  }()}};
    for (const auto& c : cases) {
        const Outcome whole = runOn(s, true, EngineLevel::Reference, c.bounds);
        if (c.bounds.frameMost > 0) {
            // More seeds than the frame may grow: nothing grows at all.
            EXPECT_TRUE(whole.counts.frameCapped) << c.name;
            EXPECT_EQ(whole.counts.grown, 0) << c.name;
        } else {
            EXPECT_GT(whole.counts.capped, 0) << c.name;
        }
        int64_t grown = 0;
        for (uint8_t m : whole.detected) grown += m == 2;
        EXPECT_EQ(grown, whole.counts.grown) << c.name;
        if (whole.counts.grown == 0) {
            EXPECT_EQ(whole.out.bytes(), plain.out.bytes()) << c.name;
        }
        for (int32_t l = 1; l <= int32_t(cpuEngineLevel()); ++l) {
            const Outcome fast = runOn(s, true, EngineLevel(l), c.bounds);
            EXPECT_EQ(fast.out.bytes(), whole.out.bytes()) << c.name << " at " << l;
            EXPECT_EQ(fast.counts.capped, whole.counts.capped) << c.name << " at " << l;
        }
    }
}

// The region bounds the growth as it bounds the detection: a protected pixel is never grown,
// and with --only nothing grows out of the region.
TEST(WholeObjects, GrowthStaysWhereTheRegionKeeps) {
    const Scene s(flatSky, streak, Rgb{30, 30, 35});
    // Protected: the wing's far end; kept to: the head's back and the wing.
    for (const auto& [mode, from] : {std::pair{RegionMode::Protect, 17}, std::pair{RegionMode::Only, 13}}) {
        std::vector<uint8_t> region(size_t(kW) * kH, 0);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = from; x < kW; ++x) region[size_t(y) * kW + x] = 1;
        const Outcome whole = runOn(s, true, EngineLevel::Reference, {}, region.data(), mode);
        int grown = 0;
        for (size_t i = 0; i < region.size(); ++i) {
            if (whole.detected[i] == 0) continue;
            grown += whole.detected[i] == 2;
            EXPECT_EQ(region[i] != 0, mode == RegionMode::Only) << "mode " << int(mode) << " at " << i;
        }
        EXPECT_GT(grown, 0) << int(mode);
        for (int32_t l = 1; l <= int32_t(cpuEngineLevel()); ++l) {
            Outcome fast = runOn(s, true, EngineLevel(l), {}, region.data(), mode);
            EXPECT_EQ(fast.out.bytes(), whole.out.bytes()) << int(mode) << " at " << l;
        }
    }
}

// Marks handed in (several neighbour pairs folded into one) stand in for the detection, then
// grow as detected pixels do, the same at every level.
// With no mark handed at all, the bird departs from the scene and seeds itself: the fast
// path's search for departures (which skips the rows where nothing changed) finds it too.
TEST(WholeObjects, HandedMarksAreSeedsAtEveryLevel) {
    const Scene s(flatSky, streak, Rgb{30, 30, 35});
    for (const bool seeded : {true, false}) {
        std::vector<uint8_t> marks(size_t(kW) * kH, 0);
        if (seeded) marks[size_t(11) * kW + 12] = 7;  // one seed in the bird's head: any non-zero byte marks
        std::vector<Outcome> runs;
        for (int32_t l = 0; l <= int32_t(cpuEngineLevel()); ++l) {
            Outcome r{s.current, std::vector<uint8_t>(size_t(kW) * kH, 0xAA), {}};
            FrameOptions options;
            options.marks = marks.data();
            options.detected = r.detected.data();
            options.whole = &r.counts;
            processFrameWithOptions(FilterSettings{}, test::triple(r.out, s.previous, s.next), options, EngineLevel(l));
            if (!runs.empty()) {
                EXPECT_EQ(r.out.bytes(), runs.front().out.bytes()) << l;
                EXPECT_EQ(r.detected, runs.front().detected) << l;
            }
            runs.push_back(std::move(r));
        }
        EXPECT_EQ(runs.front().detected[size_t(11) * kW + 12], seeded ? 1 : 2) << seeded;
        EXPECT_EQ(leftOver(s, runs.front().out), 0) << seeded;
    }
}

// The detected view paints seeds red and grown pixels yellow.
TEST(WholeObjects, TheDetectedViewTellsGrownPixelsApart) {
    const Scene s(flatSky, streak, Rgb{30, 30, 35});
    for (int32_t l = 0; l <= int32_t(cpuEngineLevel()); ++l) {
        FrameBuffer view = s.current;
        std::vector<uint8_t> detected(size_t(kW) * kH);
        WholeObjects counts;
        FrameOptions options;
        options.detected = detected.data();
        options.whole = &counts;
        FilterSettings settings;
        settings.debugMode = int32_t(DebugView::DetectedPixels);
        processFrameWithOptions(settings, test::triple(view, s.previous, s.next), options, EngineLevel(l));
        int yellow = 0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const uint8_t m = detected[size_t(y) * kW + x];
                const Rgb want = m == 1 ? Rgb{0, 0, 255} : m == 2 ? Rgb{0, 255, 255} : s.current.at(x, y);
                ASSERT_EQ(view.at(x, y), want) << x << "," << y << " at " << l;
                yellow += m == 2;
            }
        EXPECT_GT(yellow, 0);
    }
}

// Deep frames grow on their high bytes as the engine detects them: the soft bird in 16 bits
// (samples v * 257 + 128) is repaired in full and the rest keeps its samples.
TEST(WholeObjects, DeepFramesGrowAsTheirHighBytes) {
    const Scene s(flatSky, streak, Rgb{30, 30, 35});
    auto deep = [](const FrameBuffer& f) {
        std::vector<uint16_t> d(size_t(kW) * kH * 4, 0);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const Rgb c = f.at(x, y);
                uint16_t* p = d.data() + (size_t(y) * kW + x) * 4;
                p[0] = uint16_t(c.b * 257 + 128);
                p[1] = uint16_t(c.g * 257 + 128);
                p[2] = uint16_t(c.r * 257 + 128);
            }
        return d;
    };
    const std::vector<uint16_t> previous = deep(s.previous), next = deep(s.next), input = deep(s.current);
    const std::vector<uint16_t> clean = deep(s.clean);
    const Outcome eight = runOn(s, true, EngineLevel::Reference);
    for (int32_t l = 0; l <= int32_t(cpuEngineLevel()); ++l) {
        std::vector<uint16_t> current = input;
        std::vector<uint8_t> detected(size_t(kW) * kH);
        WholeObjects counts;
        FrameOptions options;
        options.detected = detected.data();
        options.whole = &counts;
        processDeepFrame(FilterSettings{},
                         DeepFrameTriple{current.data(), previous.data(), next.data(), ptrdiff_t(kW) * 8, kW, kH},
                         options, EngineLevel(l));
        EXPECT_EQ(detected, eight.detected) << l;
        EXPECT_EQ(counts.grown, eight.counts.grown) << l;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const size_t i = (size_t(y) * kW + x) * 4;
                if (s.birdAt(x, y)) {
                    double d = 0;
                    for (int c = 0; c < 3; ++c) d += std::pow((double(current[i + c]) - clean[i + c]) / 257.0, 2);
                    EXPECT_LE(d, 144.0) << x << "," << y << " at " << l;
                }
                if (!s.clearOfBird(x, y, 6)) continue;
                for (int c = 0; c < 3; ++c) ASSERT_EQ(current[i + c], input[i + c]) << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace zelquin
