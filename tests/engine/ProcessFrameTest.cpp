#include <gtest/gtest.h>

#include <vector>

#include "ChangeMask.h"
#include "FrameQuantities.h"
#include "Passes.h"
#include "ProcessFrame.h"
#include "RowLoop.h"
#include "TestFrames.h"

namespace zelquin {
namespace {

using test::FrameBuffer;
using test::Layout;
using test::Rgb;

Rgb sky(int32_t x, int32_t y) { return {uint8_t(200 - y * 3), uint8_t(150 - x), uint8_t(90 + x + y)}; }

// A small time-lapse triple: a sky gradient with a little noise between the frames, two
// dark 2 x 2 birds in the current frame and a pale one in each neighbour.
struct Scene {
    FrameBuffer current, previous, next;

    Scene(int32_t w, int32_t h, Layout layout, bool noise)
        : current(w, h, layout), previous(w, h, layout), next(w, h, layout) {
        uint32_t seed = 12345;
        auto jitter = [&](uint8_t v) {
            if (!noise) return v;
            seed = seed * 1103515245u + 12345u;
            return uint8_t(v + int((seed >> 16) % 5) - 2);
        };
        for (FrameBuffer* f : {&current, &previous, &next}) {
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const Rgb c = sky(x, y);
                    f->set(x, y, {jitter(c.b), jitter(c.g), jitter(c.r)});
                }
            }
        }
        bird(current, w / 2, h / 2, kDarkBird);
        bird(current, 1, h - 3, kDarkBird);
        bird(previous, w - 3, 0, kPaleBird);
        bird(next, w - 3, h - 3, kPaleBird);
    }

    static constexpr Rgb kDarkBird{20, 25, 30};
    static constexpr Rgb kPaleBird{250, 240, 235};

    static void bird(FrameBuffer& f, int32_t x, int32_t y, Rgb colour) {
        for (int32_t dy = 0; dy < 2; ++dy)
            for (int32_t dx = 0; dx < 2; ++dx) f.set(x + dx, y + dy, colour);
    }

    void process(const FilterSettings& s) {
        processFrame(s, current.row0(), previous.row0(), next.row0(), current.pitch(),
                     current.width(), current.height());
    }

    // The passes one by one, as the frame driver chains them, under the current OpenMP
    // thread count.
    void processByPasses(const FilterSettings& s) {
        const FrameQuantities q = deriveFrameQuantities(s);
        const int32_t w = current.width(), h = current.height();
        ChangeMask mask(w, h);
        const FrameTriple frames = test::triple(current, previous, next);
        detectTransients(mask.data(), q.thresholdSq, q.searchReach, frames);
        if (q.view == DebugView::Outline) {
            ChangeMask grown(w, h);
            growMask(grown.data(), mask.data(), q.reachSq, w, h);
            outlinePass(grown.data(), frames.currentView());
        } else {
            repairPass(mask.data(), q, frames);
        }
    }
};

FilterSettings settings(int32_t view, float padding = 1.0f, float blend = 2.0f,
                        float search = 7.0f) {
    FilterSettings s;
    s.debugMode = view;
    s.paddingRadius = padding;
    s.blendRadius = blend;
    s.searchRadius = search;
    return s;
}

TEST(ProcessFrame, RemovesABirdFromAStillSky) {
    Scene scene(16, 12, Layout::TopDown, false);
    scene.process(settings(0));
    // Every bird pixel is detected and repaired from the neighbours' average: the sky,
    // since the neighbours' own birds lie elsewhere; the blend margin blends sky with sky.
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(scene.current.at(x, y), sky(x, y)) << x << "," << y;
    EXPECT_TRUE(scene.current.sentinelsIntact());
}

TEST(ProcessFrame, ViewsChooseThePasses) {
    const int32_t w = 16, h = 12;
    Scene repaired(w, h, Layout::TopDown, true);
    repaired.process(settings(0));

    // Values outside 0 .. 3 act as None.
    for (int32_t view : {-1, 7, INT32_MIN}) {
        Scene s(w, h, Layout::TopDown, true);
        s.process(settings(view));
        EXPECT_EQ(s.current.colours(), repaired.current.colours()) << view;
    }

    // Detected pixels: exactly the two birds of the current frame turn red.
    Scene detected(w, h, Layout::TopDown, true);
    const std::vector<Rgb> before = detected.current.colours();
    detected.process(settings(1));
    const std::vector<Rgb> painted = detected.current.colours();
    int red = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (painted[i] == test::kRed) ++red;
        else EXPECT_EQ(painted[i], before[i]);
    }
    EXPECT_EQ(red, 8);

    // Outline: nothing is repaired, a red ring surrounds the birds.
    Scene outlined(w, h, Layout::TopDown, true);
    outlined.process(settings(3));
    const std::vector<Rgb> ringed = outlined.current.colours();
    int ring = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (ringed[i] == test::kRed) ++ring;
        else EXPECT_EQ(ringed[i], before[i]);
    }
    EXPECT_GT(ring, 0);
    EXPECT_EQ(outlined.current.at(w / 2, h / 2), Scene::kDarkBird) << "the bird itself stays";

    // Weight view: grey everywhere, white on the birds.
    Scene alpha(w, h, Layout::TopDown, true);
    alpha.process(settings(2));
    EXPECT_EQ(alpha.current.at(w / 2, h / 2), (Rgb{255, 255, 255}));
    EXPECT_EQ(alpha.current.at(w - 1, 0), (Rgb{0, 0, 0}));
}

TEST(ProcessFrame, SameResultForEveryLayout) {
    for (int32_t view : {0, 1, 2, 3}) {
        Scene reference(13, 9, Layout::TopDown, true);
        reference.process(settings(view));
        for (Layout layout : {Layout::Padded, Layout::BottomUp}) {
            Scene s(13, 9, layout, true);
            s.process(settings(view));
            EXPECT_EQ(s.current.colours(), reference.current.colours())
                << "view " << view << " " << test::layoutName(layout);
            EXPECT_TRUE(s.current.sentinelsIntact());
        }
    }
}

TEST(ProcessFrame, SameResultForEveryThreadCount) {
    const FilterSettings cases[] = {settings(0), settings(1), settings(2), settings(3),
                                    settings(0, 2.0f, 3.0f, 3.0f), settings(3, 0.0f, 1.2f, 12.0f)};
    for (const FilterSettings& s : cases) {
        Scene reference(37, 23, Layout::BottomUp, true);
        reference.process(s);
        for (int threads : {1, 2, 3, 7}) {
            RowPool pool(threads);
            const RowPoolScope scope(&pool);
            Scene byPasses(37, 23, Layout::BottomUp, true);
            byPasses.processByPasses(s);
            EXPECT_EQ(byPasses.current.colours(), reference.current.colours())
                << "view " << s.debugMode << ", " << threads << " threads";
            EXPECT_TRUE(byPasses.current.sentinelsIntact());
        }
    }
}

TEST(ProcessFrame, EmptyAndNegativeSizesLeaveTheFrameAlone) {
    const std::pair<int32_t, int32_t> sizes[] = {{0, 0}, {0, 4}, {4, 0}, {-1, 4}, {4, -1},
                                                 {-5, -5}, {INT32_MIN, 3}, {3, INT32_MIN}};
    for (auto [w, h] : sizes) {
        for (int32_t view : {0, 1, 2, 3}) {
            // The buffers hold a few rows of real size; nothing of them may be touched.
            FrameBuffer current(4, 4, Layout::Padded, {1, 2, 3}), previous(4, 4), next(4, 4);
            const std::vector<uint8_t> before = current.bytes();
            processFrame(settings(view), current.row0(), previous.row0(), next.row0(),
                         current.pitch(), w, h);
            EXPECT_EQ(current.bytes(), before) << w << " x " << h << " view " << view;
            // No pixel is addressed at all: frames without memory are never touched.
            processFrame(settings(view), nullptr, nullptr, nullptr, 16, w, h);
        }
    }
}

TEST(ProcessFrame, OutOfRangeSettingsAreDefined) {
    // Thresholds and radii whose derived values do not fit 32 bits. Run under the
    // sanitizers this shows the derivations and passes stay defined.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case { float threshold, search, padding, blend; bool unchanged; };
    const Case cases[] = {
        {kNaN, 7.0f, 1.0f, 2.0f, true},  {kInf, 7.0f, 1.0f, 2.0f, true},
        {1e6f, 7.0f, 1.0f, 2.0f, true},  {-1e6f, 7.0f, 1.0f, 2.0f, true},
        {6.5f, kNaN, 1.0f, 2.0f, false}, {6.5f, kInf, 1.0f, 2.0f, false},
        {6.5f, 1e12f, 1.0f, 2.0f, false}, {6.5f, -1e12f, 1.0f, 2.0f, false},
        {6.5f, 7.0f, kNaN, 2.0f, true},  {6.5f, 7.0f, 1.0f, kInf, false},
        {6.5f, 7.0f, 40.0f, 0.0f, false}, {6.5f, 7.0f, 1e30f, 1e30f, false},
    };
    for (const Case& c : cases) {
        for (int32_t view : {0, 2, 3}) {
            FilterSettings s = settings(view, c.padding, c.blend, c.search);
            s.threshold = c.threshold;
            Scene scene(11, 8, Layout::Padded, true);
            const std::vector<uint8_t> before = scene.current.bytes();
            scene.process(s);
            EXPECT_TRUE(scene.current.sentinelsIntact());
            if (c.unchanged && view == 0) {
                EXPECT_EQ(scene.current.bytes(), before)
                    << c.threshold << " " << c.search << " " << c.padding << " " << c.blend;
            }
        }
    }
}

}  // namespace
}  // namespace zelquin
