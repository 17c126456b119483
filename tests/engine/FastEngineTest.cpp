// Every fast level against the reference, byte for byte (checkasm style): a table of
// settings x frame layouts x sizes x change densities x thread counts, every byte of the
// buffers compared (padding and fourth bytes included), and each case asserts which level
// ran, so a case cannot pass without exercising the fast code it is meant for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "EngineLevel.h"
#include "MarginPlan.h"
#include "Passes.h"
#include "ProcessFrame.h"
#include "TestFrames.h"
#include "Engine.h"

namespace zelquin {
namespace {

using test::FrameBuffer;
using test::Layout;
using test::Rgb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using test::Rng;

// How much of the current frame is new: from nothing to every pixel (a cut).
enum class Density { None, Sparse, Blobs, Dense, Cut };

const char* densityName(Density d) {
    switch (d) {
        case Density::None: return "none";
        case Density::Sparse: return "sparse";
        case Density::Blobs: return "blobs";
        case Density::Dense: return "dense";
        case Density::Cut: return "cut";
    }
    return "?";
}

// A sky gradient with a little noise in every frame, and transients in the current one.
struct Triple {
    FrameBuffer current, previous, next;

    Triple(int32_t w, int32_t h, Layout layout, Density density, uint32_t seed)
        : current(w, h, layout), previous(w, h, layout), next(w, h, layout) {
        Rng rng{seed | 1u};
        auto sky = [&](int32_t x, int32_t y) {
            return Rgb{uint8_t(120 + (x * 7 + y * 3) % 90 + rng.below(5)),
                       uint8_t(90 + (x + 2 * y) % 60 + rng.below(5)), uint8_t(60 + (y * 5) % 50 + rng.below(5))};
        };
        auto random = [&] { return Rgb{uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next())}; };
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                previous.set(x, y, sky(x, y));
                next.set(x, y, sky(x, y));
                Rgb c = sky(x, y);
                switch (density) {
                    case Density::None: break;
                    case Density::Sparse: if (rng.below(200) == 0) c = random(); break;
                    case Density::Blobs: if (((x / 3) * 7 + (y / 2) * 5) % 11 == 0) c = Rgb{20, 25, 30}; break;
                    case Density::Dense: if (rng.below(3) == 0) c = random(); break;
                    case Density::Cut: c = random(); break;
                }
                current.set(x, y, c);
            }
        }
        if (density != Density::None && w > 2 && h > 2) {
            previous.set(w - 1, 0, Rgb{250, 240, 235});  // the neighbours' own birds
            next.set(0, h - 1, Rgb{250, 240, 235});
        }
    }
};

struct SettingsCase {
    const char* name;
    FilterSettings settings;
    bool fast;  // the fast path is expected to take it (else it declines to the reference)
};

FilterSettings make(float threshold, float search, float padding, float blend, int32_t view) {
    return FilterSettings{threshold, search, padding, blend, view};
}

// Settings x every view; `fast` says whether the margin plan is exact for views 0, 2 and 3
// (view 1 needs no margin and always runs fast).
const SettingsCase kSettings[] = {
    {"defaults", make(6.5f, 7.0f, 1.0f, 2.0f, 0), true},
    {"large", make(6.5f, 12.0f, 2.0f, 3.0f, 0), true},
    {"wide-margin", make(6.5f, 7.0f, 10.0f, 10.0f, 0), true},
    {"search30", make(6.5f, 30.0f, 1.0f, 2.0f, 0), true},
    {"search40-presence", make(5.0f, 40.0f, 1.0f, 2.0f, 0), true},
    {"search-huge", make(6.5f, 1e9f, 1.0f, 2.0f, 0), true},
    {"search-inf", make(6.5f, kInf, 1.0f, 2.0f, 0), true},
    {"search-nan", make(6.5f, kNaN, 1.0f, 2.0f, 0), true},
    {"search-negative", make(6.5f, -3.0f, 1.0f, 2.0f, 0), true},
    {"search0", make(2.0f, 0.0f, 1.5f, 2.25f, 0), true},
    {"threshold0", make(0.0f, 3.0f, 1.0f, 2.0f, 0), true},
    {"threshold-past-cap", make(7.3f, 7.0f, 1.0f, 2.0f, 0), true},
    {"threshold-nan", make(kNaN, 7.0f, 1.0f, 2.0f, 0), true},
    {"threshold-largest", make(7.2451792f, 7.0f, 1.0f, 2.0f, 0), true},
    {"small-radii", make(6.5f, 7.0f, 0.5f, 0.3f, 0), true},
    {"radii-0.6-0.5", make(6.5f, 7.0f, 0.6f, 0.5f, 0), true},
    {"padding1-blend0", make(6.5f, 7.0f, 1.0f, 0.0f, 0), true},
    {"padding2-blend0", make(6.5f, 7.0f, 2.0f, 0.0f, 0), true},
    {"zero-radii", make(6.5f, 7.0f, 0.0f, 0.0f, 0), true},
    {"sum-1.122462", make(6.5f, 7.0f, 1.122462f, 0.0f, 0), true},
    {"negative-padding", make(6.5f, 7.0f, -2.0f, 5.0f, 0), true},
    {"padding-beyond-32bit", make(6.5f, 7.0f, 40.0f, 0.0f, 0), true},
    {"padding-huge", make(6.5f, 7.0f, 50000.0f, 0.0f, 0), true},
    {"blend-inf", make(6.5f, 7.0f, 1.0f, kInf, 0), true},
    {"radii-overflow", make(6.5f, 7.0f, 1e30f, 1e30f, 0), true},
    // Declined: a negative blend radius (weights that grow with the distance), NaN radii.
    {"negative-radii", make(6.5f, 7.0f, -1.0f, -1.5f, 0), false},
    {"negative-blend", make(6.5f, 7.0f, 2.0f, -0.5f, 0), false},
    {"padding-nan", make(6.5f, 7.0f, kNaN, 2.0f, 0), false},
    {"blend-nan", make(6.5f, 7.0f, 1.0f, kNaN, 0), false},
};

const int32_t kViews[] = {0, 1, 2, 3, -1, 7};

struct Size {
    int32_t w, h;
};
const Size kSizes[] = {{1, 1}, {1, 6}, {7, 1}, {3, 3}, {9, 5}, {17, 9}, {33, 14}};
const Density kDensities[] = {Density::None, Density::Sparse, Density::Blobs, Density::Dense, Density::Cut};
const Layout kLayouts[] = {Layout::TopDown, Layout::Padded, Layout::BottomUp};

std::vector<EngineLevel> fastLevels() {
    std::vector<EngineLevel> levels;
    for (int32_t l = 1; l <= static_cast<int32_t>(cpuEngineLevel()); ++l)
        levels.push_back(static_cast<EngineLevel>(l));
    return levels;
}

struct LevelRun {
    std::vector<uint8_t> bytes;
    EngineLevel ran;
    bool sentinelsIntact;
};

// The thread count of runAt's engines; 0: every processor.
int32_t runThreads = 0;

LevelRun runAt(EngineLevel level, const FilterSettings& s, const Triple& t) {
    FrameBuffer current = t.current;  // a copy: both levels start from the same bytes
    Engine engine(runThreads);
    engine.setLevelCap(level);
    const EngineLevel ran = engine.process(s, test::triple(current, t.previous, t.next));
    return {current.bytes(), ran, current.sentinelsIntact()};
}

class FastEngine : public testing::Test {
protected:
    void TearDown() override { runThreads = 0; }
};

TEST_F(FastEngine, EveryLevelMatchesTheReferenceByteForByte) {
    ASSERT_GE(cpuEngineLevel(), EngineLevel::Scalar);
    uint32_t seed = 1;
    int64_t compared = 0;
    for (const SettingsCase& sc : kSettings) {
        for (int32_t view : kViews) {
            FilterSettings s = sc.settings;
            s.debugMode = view;
            for (const Size& size : kSizes) {
                // A single pixel has no distance beyond 0 to decide: every setting runs fast.
                const bool onePixel = size.w == 1 && size.h == 1 &&
                                      !std::isnan(sc.settings.paddingRadius + sc.settings.blendRadius);
                const bool fast = sc.fast || view == 1 || onePixel;
                for (Density density : kDensities) {
                    const Layout layout = kLayouts[seed % 3];
                    const Triple t(size.w, size.h, layout, density, ++seed * 2654435761u);
                    runThreads = seed % 3 == 0 ? 1 : (seed % 3 == 1 ? 2 : 7);
                    const LevelRun reference = runAt(EngineLevel::Reference, s, t);
                    ASSERT_EQ(reference.ran, EngineLevel::Reference);
                    for (EngineLevel level : fastLevels()) {
                        const LevelRun run = runAt(level, s, t);
                        const std::string where = std::string(sc.name) + " view " + std::to_string(view) + " " +
                                                  std::to_string(size.w) + "x" + std::to_string(size.h) + " " +
                                                  densityName(density) + " " + test::layoutName(layout) + " at " +
                                                  engineLevelName(level);
                        EXPECT_EQ(run.ran, fast ? level : EngineLevel::Reference) << where;
                        ASSERT_EQ(run.bytes, reference.bytes) << where;
                        EXPECT_TRUE(run.sentinelsIntact) << where;
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

TEST_F(FastEngine, ThreadCountsAndLargerFramesAgree) {
    const FilterSettings cases[] = {make(6.5f, 7.0f, 1.0f, 2.0f, 0), make(6.5f, 7.0f, 1.0f, 2.0f, 2),
                                    make(6.5f, 7.0f, 1.0f, 2.0f, 3), make(4.0f, 12.0f, 2.0f, 3.0f, 0),
                                    make(6.5f, 5.0f, 4.0f, 6.0f, 3)};
    for (const FilterSettings& s : cases) {
        for (Density density : {Density::Sparse, Density::Blobs, Density::Dense}) {
            const Triple t(131, 77, Layout::BottomUp, density, 99);
            const LevelRun reference = runAt(EngineLevel::Reference, s, t);
            for (EngineLevel level : fastLevels()) {
                for (int32_t threads : {1, 2, 5, 16}) {
                    runThreads = threads;
                    const LevelRun run = runAt(level, s, t);
                    EXPECT_EQ(run.ran, level);
                    ASSERT_EQ(run.bytes, reference.bytes)
                        << "view " << s.debugMode << " " << densityName(density) << " "
                        << engineLevelName(level) << " " << threads << " threads";
                }
            }
        }
    }
}

TEST_F(FastEngine, LargeWindowsAgreeWhereTheFramesColoursDecideFirst) {
    // From a search radius of 32 on frames of 65536 pixels or more, the fast path asks which
    // colours the whole neighbour frame holds before scanning a window; with a radius beyond
    // the frame that answer is the search's. The blob colour is also put in a corner of the
    // previous frame: present in the frame, but inside the window of the nearby blobs only.
    for (float search : {40.0f, 1e9f, std::numeric_limits<float>::infinity()}) {
        for (Density density : {Density::Sparse, Density::Blobs}) {
            Triple t(300, 220, Layout::Padded, density, 21);
            t.previous.set(0, 0, Rgb{20, 25, 30});
            const FilterSettings s = make(6.5f, search, 1.0f, 2.0f, 1);
            const LevelRun reference = runAt(EngineLevel::Reference, s, t);
            for (EngineLevel level : fastLevels()) {
                const LevelRun run = runAt(level, s, t);
                EXPECT_EQ(run.ran, level);
                ASSERT_EQ(run.bytes, reference.bytes) << search << " " << densityName(density) << " "
                                                      << engineLevelName(level);
            }
        }
    }
}

// Long strips and tall columns with search radii around the colour-set switch (32): a
// window that spans the frame in one direction only is not the whole frame. The first case
// is a bird whose colour the previous frame holds only 1400 pixels away along its row.
TEST_F(FastEngine, StripsAndColumnsAroundTheColourSetSwitch) {
    {
        Triple t(1700, 40, Layout::Padded, Density::None, 3);
        const Rgb bird{20, 200, 20};
        t.current.set(100, 20, bird);
        t.previous.set(1500, 20, bird);
        const FilterSettings s = make(6.5f, 40.0f, 1.0f, 2.0f, 0);
        const LevelRun reference = runAt(EngineLevel::Reference, s, t);
        EXPECT_NE(reference.bytes, t.current.bytes()) << "the reference repairs the bird";
        for (EngineLevel level : fastLevels()) {
            const LevelRun run = runAt(level, s, t);
            EXPECT_EQ(run.ran, level);
            ASSERT_EQ(run.bytes, reference.bytes) << "1700 x 40 bird at " << engineLevelName(level);
        }
    }
    const Size shapes[] = {{1700, 40}, {40, 1700}, {65536, 1}, {1, 65536}, {4096, 16}};
    for (const Size& shape : shapes) {
        for (float search : {31.0f, 32.0f, 33.0f, 40.0f, 64.0f, 65.0f}) {
            Triple t(shape.w, shape.h, Layout::TopDown, Density::Sparse, uint32_t(shape.w + shape.h));
            // A colour of the current frame near one end, held by the previous frame only at
            // the other end: inside some windows of the frame, outside most.
            t.current.set(0, 0, Rgb{20, 200, 20});
            t.previous.set(shape.w - 1, shape.h - 1, Rgb{20, 200, 20});
            // One-pixel strips take the detected-pixels view alone: their margin runs on the
            // reference (the plan declines frames that thin).
            const bool thin = shape.w == 1 || shape.h == 1;
            for (int32_t view : {1, 0}) {
                if (thin && view == 0) continue;
                const FilterSettings s = make(6.5f, search, 1.0f, 2.0f, view);
                const LevelRun reference = runAt(EngineLevel::Reference, s, t);
                for (EngineLevel level : fastLevels()) {
                    const LevelRun run = runAt(level, s, t);
                    EXPECT_EQ(run.ran, level) << shape.w << "x" << shape.h << " " << search << " view " << view;
                    ASSERT_EQ(run.bytes, reference.bytes) << shape.w << " x " << shape.h << " search " << search
                                                          << " view " << view << " " << engineLevelName(level);
                }
            }
        }
    }
}

// Rows the random soak found only by chance: a padding beyond the grown distance (padding
// -3, blend 1: the reach (-3 + 1)^2 = 4 is below the padding's square 9), and a pixel
// exactly at the threshold beside one just past it with a negative search radius (an empty
// window: the one past it is marked, the one at it is not).
TEST_F(FastEngine, PaddingPastTheReachAndPixelsAtTheThreshold) {
    {
        const Triple t(33, 14, Layout::Padded, Density::Blobs, 17);
        for (int32_t view : {0, 2, 3}) {
            const FilterSettings s = make(6.5f, 7.0f, -3.0f, 1.0f, view);
            const LevelRun reference = runAt(EngineLevel::Reference, s, t);
            for (EngineLevel level : fastLevels())
                ASSERT_EQ(runAt(level, s, t).bytes, reference.bytes) << "view " << view << " " << engineLevelName(level);
        }
    }
    Triple t(9, 3, Layout::Padded, Density::None, 5);
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 3; ++y) {
            t.previous.set(x, y, Rgb{100, 100, 100});
            t.next.set(x, y, Rgb{100, 100, 100});
            t.current.set(x, y, Rgb{100, 100, 100});
        }
    t.current.set(2, 1, Rgb{128, 100, 100});  // squared distance 784: the default threshold's square
    t.current.set(6, 1, Rgb{128, 101, 100});  // 785: just past it
    for (float search : {-1.0f, -0.5f, 0.0f}) {
        const FilterSettings s = make(6.5f, search, 1.0f, 2.0f, 1);
        const LevelRun reference = runAt(EngineLevel::Reference, s, t);
        FrameBuffer painted = t.current;
        processFrameAtLevel(EngineLevel::Reference, s, painted.row0(), t.previous.row0(), t.next.row0(),
                            painted.pitch(), 9, 3);
        EXPECT_EQ(painted.at(2, 1), (Rgb{128, 100, 100})) << search;
        EXPECT_EQ(painted.at(6, 1), test::kRed) << search;
        for (EngineLevel level : fastLevels()) {
            const LevelRun run = runAt(level, s, t);
            EXPECT_EQ(run.ran, level);
            ASSERT_EQ(run.bytes, reference.bytes) << "search " << search << " " << engineLevelName(level);
        }
    }
}

TEST_F(FastEngine, RandomisedSoak) {
    // ZELQUIN_SOAK_ROUNDS sets a longer run by hand; CI runs a few hundred rounds.
    const char* rounds = std::getenv("ZELQUIN_SOAK_ROUNDS");
    const int64_t total = rounds != nullptr ? std::atoll(rounds) : 300;
    Rng rng{0x5eed};
    auto radius = [&]() -> float {
        switch (rng.below(8)) {
            case 0: return 0.0f;
            case 1: return float(rng.below(2000)) / 1000.0f;
            case 2: return -float(rng.below(3000)) / 1000.0f;
            case 3: return float(rng.below(40));
            default: return float(rng.below(6000)) / 1000.0f;
        }
    };
    for (int64_t round = 0; round < total; ++round) {
        FilterSettings s;
        s.threshold = float(rng.below(800)) / 100.0f;
        s.searchRadius = rng.below(10) == 0 ? float(rng.below(100)) : float(rng.below(12)) - 1.0f;
        s.paddingRadius = radius();
        s.blendRadius = radius();
        s.debugMode = int32_t(rng.below(5));
        const Size size{1 + int32_t(rng.below(45)), 1 + int32_t(rng.below(30))};
        const Density density = kDensities[rng.below(5)];
        const Layout layout = kLayouts[rng.below(3)];
        const Triple t(size.w, size.h, layout, density, rng.next());
        runThreads = 1 + int32_t(rng.below(6));
        const LevelRun reference = runAt(EngineLevel::Reference, s, t);
        for (EngineLevel level : fastLevels()) {
            const LevelRun run = runAt(level, s, t);
            ASSERT_EQ(run.bytes, reference.bytes)
                << "round " << round << ": threshold " << s.threshold << " search " << s.searchRadius
                << " padding " << s.paddingRadius << " blend " << s.blendRadius << " view " << s.debugMode
                << " " << size.w << "x" << size.h << " " << densityName(density) << " at "
                << engineLevelName(level) << " (ran " << engineLevelName(run.ran) << ")";
        }
    }
}

// A region of vertical stripes and a square: every view, both modes, every level.
std::vector<uint8_t> stripes(int32_t w, int32_t h) {
    std::vector<uint8_t> region(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) region[size_t(y) * w + x] = (x / 4) % 2 == 0 || (x < w / 3 && y < h / 2);
    return region;
}

TEST_F(FastEngine, RegionsDropTheSameDetectionsAtEveryLevel) {
    for (RegionMode mode : {RegionMode::Protect, RegionMode::Only}) {
        for (int32_t view : {0, 1, 2, 3}) {
            for (Density density : {Density::Sparse, Density::Blobs, Density::Cut}) {
                const Triple t(37, 21, Layout::Padded, density, 5);
                const std::vector<uint8_t> region = stripes(37, 21);
                const FrameOptions options{region.data(), mode, nullptr};
                const FilterSettings s = make(6.5f, 7.0f, 1.0f, 2.0f, view);
                FrameBuffer reference = t.current;
                ReferenceBuffers buffers;
                processReferenceFrame(deriveFrameQuantities(s), test::triple(reference, t.previous, t.next),
                                      options, buffers);
                for (EngineLevel level : fastLevels()) {
                    FrameBuffer current = t.current;
                    EXPECT_EQ(processFrameWithOptions(s, test::triple(current, t.previous, t.next), options, level),
                              level);
                    ASSERT_EQ(current.bytes(), reference.bytes())
                        << "mode " << int(mode) << " view " << view << " " << densityName(density);
                }
                // The region changes the result, or the case would show nothing (a cut is
                // repaired throughout by the margins of what is left).
                FrameBuffer everywhere = t.current;
                processFrame(s, everywhere.row0(), t.previous.row0(), t.next.row0(), everywhere.pitch(), 37, 21);
                if (density == Density::Blobs) {
                    EXPECT_NE(everywhere.bytes(), reference.bytes()) << view;
                }
            }
        }
    }
}

// The detection handed to the caller (the tool's report): the same mask at every level and
// in every view, all of it written, exactly the pixels the detected view paints, after the
// region, and the frame's bytes as without it.
TEST_F(FastEngine, HandedDetectionIsWhatTheDetectedViewPaints) {
    // The defaults, a threshold past the search's cap (nothing detected) and radii the fast
    // path declines (the reference runs at every level).
    const FilterSettings settingsCases[] = {make(6.5f, 7.0f, 1.0f, 2.0f, 0), make(7.3f, 7.0f, 1.0f, 2.0f, 0),
                                            make(6.5f, 7.0f, -1.0f, -1.5f, 0)};
    runThreads = 2;
    for (const FilterSettings& base : settingsCases) {
        for (Density density : {Density::None, Density::Sparse, Density::Blobs, Density::Cut}) {
            for (RegionMode mode : {RegionMode::Everywhere, RegionMode::Protect}) {
                const Triple t(37, 21, Layout::BottomUp, density, 9);
                const std::vector<uint8_t> region = stripes(37, 21);
                std::vector<uint8_t> expected;  // the reference's mask, view 1
                for (int32_t view : {1, 0, 2, 3}) {
                    FilterSettings s = base;
                    s.debugMode = view;
                    std::vector<EngineLevel> levels = fastLevels();
                    levels.insert(levels.begin(), EngineLevel::Reference);
                    for (EngineLevel level : levels) {
                        const std::string where = "threshold " + std::to_string(base.threshold) + " " +
                                                  densityName(density) + " mode " + std::to_string(int(mode)) +
                                                  " view " + std::to_string(view) + " at " + engineLevelName(level);
                        std::vector<uint8_t> mask(37 * 21, 0xAA);  // unwritten bytes would show
                        FrameOptions handing{region.data(), mode, nullptr, mask.data()};
                        FrameOptions plainOptions{region.data(), mode, nullptr};
                        FrameBuffer handed = t.current, plain = t.current;
                        const EngineLevel ran =
                            processFrameWithOptions(s, test::triple(handed, t.previous, t.next), handing, level);
                        processFrameWithOptions(s, test::triple(plain, t.previous, t.next), plainOptions, level);
                        const bool declined = &base == &settingsCases[2] && view != 1;
                        EXPECT_EQ(ran, declined ? EngineLevel::Reference : level) << where;
                        ASSERT_EQ(handed.bytes(), plain.bytes()) << where;
                        if (expected.empty()) {
                            expected = mask;
                            for (int32_t y = 0; y < 21; ++y)
                                for (int32_t x = 0; x < 37; ++x) {
                                    const Rgb c = handed.at(x, y);
                                    const bool red = c.b == 0 && c.g == 0 && c.r == 255;
                                    ASSERT_EQ(mask[size_t(y * 37 + x)], red ? 1 : 0) << where << " " << x << "," << y;
                                }
                        }
                        ASSERT_EQ(mask, expected) << where;
                    }
                }
            }
        }
    }
}

TEST_F(FastEngine, DefaultOptionsGiveProcessFramesBytes) {
    const Triple t(29, 17, Layout::BottomUp, Density::Blobs, 8);
    for (int32_t view : {0, 1, 2, 3}) {
        const FilterSettings s = make(6.5f, 7.0f, 1.0f, 2.0f, view);
        FrameBuffer plain = t.current, withOptions = t.current;
        processFrame(s, plain.row0(), t.previous.row0(), t.next.row0(), plain.pitch(), 29, 17);
        processFrameWithOptions(s, test::triple(withOptions, t.previous, t.next), FrameOptions{});
        EXPECT_EQ(plain.bytes(), withOptions.bytes()) << view;
    }
}

TEST_F(FastEngine, AStopRequestedBeforehandLeavesTheFrameAlone) {
    const Triple t(23, 11, Layout::TopDown, Density::Dense, 3);
    const std::atomic<bool> stop{true};
    for (EngineLevel level : {EngineLevel::Reference, cpuEngineLevel()}) {
        for (int32_t view : {0, 2, 3}) {
            FrameBuffer current = t.current;
            processFrameWithOptions(make(6.5f, 7.0f, 1.0f, 2.0f, view),
                                    test::triple(current, t.previous, t.next), FrameOptions{nullptr, {}, &stop},
                                    level);
            EXPECT_EQ(current.bytes(), t.current.bytes()) << engineLevelName(level) << " view " << view;
        }
    }
}

TEST_F(FastEngine, WeightRowsMatchTheReferenceRule) {
    for (const FilterSettings& s : {make(6.5f, 7.0f, 1.0f, 2.0f, 0), make(5.0f, 12.0f, 2.0f, 3.0f, 0),
                                    make(6.5f, 7.0f, 0.5f, 0.3f, 0), make(6.5f, 7.0f, -1.0f, -1.5f, 0)}) {
        for (Density density : {Density::None, Density::Sparse, Density::Blobs, Density::Cut}) {
            Triple t(41, 19, Layout::Padded, density, 11);
            const int32_t w = 41, h = 19;
            auto collect = [&](EngineLevel level, EngineLevel* ran) {
                std::vector<float> weights(size_t(w) * h, 0.0f);
                *ran = repairWeightRows(s, test::triple(t.current, t.previous, t.next), FrameOptions{},
                                        [&](int32_t y, const float* row) {
                                            std::copy(row, row + w, weights.begin() + ptrdiff_t(y) * w);
                                        },
                                        level);
                return weights;
            };
            EngineLevel ran;
            const std::vector<float> reference = collect(EngineLevel::Reference, &ran);
            // The same weights as the 8-bit repair: weight 1 where the frame's repair wrote
            // the average, 0 where it left the pixel.
            FrameBuffer repaired = t.current;
            processFrameAtLevel(EngineLevel::Reference, s, repaired.row0(), t.previous.row0(), t.next.row0(),
                                repaired.pitch(), w, h);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    if (reference[size_t(y) * w + x] == 0.0f) {
                        EXPECT_EQ(repaired.at(x, y), t.current.at(x, y));
                    }
            for (EngineLevel level : fastLevels()) {
                EXPECT_EQ(collect(level, &ran), reference) << engineLevelName(level) << " " << densityName(density);
                EXPECT_EQ(ran, s.blendRadius < 0 ? EngineLevel::Reference : level);
            }
        }
    }
}

TEST(MarginPlan, ExactTransformAgreesWithTheWindowedSearchWhereThePlanSaysSo) {
    // The reasoning behind the fast margin, checked directly: where the plan is exact, the
    // windowed search's answer and the exact nearest distance (kept where it is at most
    // maxDistance) give every pixel the same weight and the same growing decision.
    Rng rng{77};
    int64_t exactPlans = 0;
    for (int round = 0; round < 400; ++round) {
        const int32_t w = 1 + int32_t(rng.below(21)), h = 1 + int32_t(rng.below(15));
        std::vector<uint8_t> mask(size_t(w) * h);
        const uint32_t density = rng.below(60);
        for (uint8_t& m : mask) m = rng.below(1000) < density;
        FrameQuantities q = deriveFrameQuantities(
            make(6.5f, 7.0f, float(rng.below(8000)) / 1000.0f - 1.0f, float(rng.below(8000)) / 1000.0f, 0));
        const fast::MarginPlan plan = fast::planMargin(q, w, h);
        if (!plan.exact) continue;
        ++exactPlans;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                int64_t nearest = std::numeric_limits<int64_t>::max();
                for (int32_t yy = 0; yy < h; ++yy)
                    for (int32_t xx = 0; xx < w; ++xx)
                        if (mask[size_t(yy) * w + xx] != 0)
                            nearest = std::min<int64_t>(nearest, int64_t(xx - x) * (xx - x) + int64_t(yy - y) * (yy - y));
                const int32_t exact = nearest <= plan.maxDistance ? int32_t(nearest) : kOutOfReach;
                const int32_t windowed = maskDistanceInReach(mask.data(), x, y, q.reachSq, w, h);
                ASSERT_EQ(repairWeight(exact, q.padSq, q.paddingRadius, q.blendRadius),
                          repairWeight(windowed, q.padSq, q.paddingRadius, q.blendRadius))
                    << q.paddingRadius << " " << q.blendRadius << " at " << x << "," << y;
                const bool grownExact = exact != kOutOfReach;
                const bool grownWindowed = windowed != kOutOfReach && q.reachSq >= float(windowed);
                ASSERT_EQ(grownExact, grownWindowed) << q.paddingRadius << " " << q.blendRadius;
            }
        }
    }
    EXPECT_GT(exactPlans, 200);
}

TEST(EngineLevel, NamesRoundTripAndTheCapLowersTheLevel) {
    for (int32_t i = 0; i < kEngineLevelCount; ++i) {
        EngineLevel parsed;
        ASSERT_TRUE(parseEngineLevel(engineLevelName(static_cast<EngineLevel>(i)), &parsed));
        EXPECT_EQ(static_cast<int32_t>(parsed), i);
    }
    EngineLevel unused;
    EXPECT_FALSE(parseEngineLevel("fastest", &unused));
    EXPECT_LE(configuredEngineLevel(), cpuEngineLevel());
    // An engine's own cap lowers its frames' level, and no other engine's.
    const Triple t(9, 7, Layout::TopDown, Density::Sparse, 1);
    Engine capped, free;
    capped.setLevelCap(EngineLevel::Reference);
    FrameBuffer a = t.current, b = t.current;
    EXPECT_EQ(capped.process(FilterSettings{}, test::triple(a, t.previous, t.next)), EngineLevel::Reference);
    EXPECT_EQ(free.process(FilterSettings{}, test::triple(b, t.previous, t.next)), configuredEngineLevel());
}

}  // namespace
}  // namespace zelquin
