// The scene-aware neighbour choice on clips written as one character a frame: '.' a usable
// frame, 'F' a flagged one, '|' before a frame a cut between it and the usable frame before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "SceneChoice.h"

namespace zelquin {
namespace {

struct Clip {
    std::vector<bool> flagged;
    std::vector<bool> cut;  // a '|' stood before the frame
    int64_t last() const { return int64_t(flagged.size()) - 1; }
};

Clip parse(const std::string& text) {
    Clip clip;
    bool cut = false;
    for (const char c : text) {
        if (c == '|') {
            cut = true;
            continue;
        }
        clip.flagged.push_back(c == 'F');
        clip.cut.push_back(cut);
        cut = false;
    }
    return clip;
}

// The facts as the pipeline gives them: a marked cut, or no usable frame within kSceneLink before.
SceneFacts factsOf(const Clip& clip) {
    SceneFacts facts;
    facts.flagged = [&clip](int64_t k) { return bool(clip.flagged.at(size_t(k))); };
    facts.cutBefore = [&clip](int64_t k) {
        if (clip.cut.at(size_t(k))) return true;
        for (int64_t a = k - 1; a >= std::max<int64_t>(k - kSceneLink, 0); --a)
            if (!clip.flagged[size_t(a)]) return false;
        return true;
    };
    return facts;
}

struct Case {
    const char* clip;
    int64_t gap;
    int64_t n;
    Neighbours expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.clip << " gap " << c.gap << " frame " << c.n; }

}  // namespace

void PrintTo(const Neighbours& n, std::ostream* os) {
    *os << (n.keep ? "keep" : std::to_string(n.previous) + ", " + std::to_string(n.next));
}

namespace {

class NeighbourChoiceCases : public ::testing::TestWithParam<Case> {};

TEST_P(NeighbourChoiceCases, PicksUsableFramesOfTheScene) {
    const Case& c = GetParam();
    const Clip clip = parse(c.clip);
    EXPECT_EQ(chooseNeighbours(c.n, c.gap, clip.last(), factsOf(clip)), c.expected)
        << c.clip << " gap " << c.gap << " frame " << c.n;
}

constexpr bool kKeep = true;

INSTANTIATE_TEST_SUITE_P(
    Clips, NeighbourChoiceCases,
    ::testing::Values(
        // Plain frames keep their plain neighbours; the ends take two frames on one side.
        Case{".........", 1, 4, {3, 5, false}}, Case{".........", 1, 0, {1, 2, false}},
        Case{".........", 1, 8, {7, 6, false}}, Case{".........", 3, 1, {4, 7, false}},
        // A flash is kept and skipped by its neighbours, with --gap 2 alike.
        Case{"....F....", 1, 4, {4, 4, kKeep}}, Case{"....F....", 1, 5, {3, 6, false}},
        Case{"....F....", 1, 3, {2, 5, false}}, Case{"....F....", 2, 6, {3, 8, false}},
        Case{"....F....", 2, 2, {0, 5, false}}, Case{"....F....", 2, 5, {3, 7, false}},
        // A cut: the last frame before it takes n - 1 and n - 2, the first after it n + 1 and n + 2.
        Case{"....|....", 1, 3, {2, 1, false}}, Case{"....|....", 1, 4, {5, 6, false}},
        Case{"....|....", 2, 3, {1, 1, false}}, Case{"....|....", 2, 5, {7, 7, false}},
        // A flash just before the cut: the first side to find a usable frame of the scene.
        Case{"...F|....", 1, 2, {1, 0, false}},
        // Eight flagged frames are searched past; nine in a row separate the scenes.
        Case{".FFFFFFFF.", 1, 9, {0, 0, false}}, Case{".FFFFFFFFF...", 1, 10, {11, 12, false}},
        // One usable frame of the scene stands in for both; none leaves the frame unchanged.
        Case{"..|..|..", 1, 2, {3, 3, false}}, Case{"..|.|..", 1, 2, {2, 2, kKeep}},
        Case{"F.F", 1, 1, {1, 1, kKeep}}));

TEST(NeighbourChoice, PlainNeighboursTakeOneSideAtTheEnds) {
    struct {
        int64_t n, gap, last;
        std::pair<int64_t, int64_t> expected;
    } const cases[] = {
        {4, 1, 8, {3, 5}}, {0, 1, 8, {1, 2}}, {8, 1, 8, {7, 6}}, {1, 2, 8, {3, 5}}, {7, 2, 8, {5, 3}},
        {0, 1, 1, {1, 1}}, {1, 1, 1, {0, 0}}, {0, 1, 0, {0, 0}}, {2, 3, 4, {0, 4}}, {5, 1, INT64_MAX, {4, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainNeighbours(c.n, c.gap, c.last), c.expected) << c.n << " gap " << c.gap << " last " << c.last;
}

// The span is what a streaming run keeps: the choice never asks about, nor returns, a frame
// outside it, on random clips of flags and cuts.
TEST(NeighbourChoice, StaysInsideItsSpan) {
    std::mt19937 random(21);
    for (const int64_t gap : {1, 2, 5}) {
        const FrameSpan span = choiceSpan(gap);
        for (int trial = 0; trial < 300; ++trial) {
            std::string text;
            for (int i = 0; i < 60; ++i) {
                const unsigned r = random() % 10;
                if (r == 0) text += '|';
                text += r < 4 ? 'F' : '.';
            }
            const Clip clip = parse(text);
            for (int64_t n = 0; n <= clip.last(); ++n) {
                int64_t lowest = n, highest = n;
                SceneFacts facts = factsOf(clip);
                auto watch = [&](std::function<bool(int64_t)> f) {
                    return [&lowest, &highest, f](int64_t k) {
                        lowest = std::min(lowest, k);
                        highest = std::max(highest, k);
                        return f(k);
                    };
                };
                facts.flagged = watch(facts.flagged);
                facts.cutBefore = watch(facts.cutBefore);
                const Neighbours got = chooseNeighbours(n, gap, clip.last(), facts);
                ASSERT_GE(lowest, n - span.before) << text << " frame " << n;
                ASSERT_LE(highest, n + span.after) << text << " frame " << n;
                if (got.keep) continue;
                for (const int64_t k : {got.previous, got.next}) {
                    ASSERT_FALSE(clip.flagged[size_t(k)]) << text << " frame " << n;
                    ASSERT_NE(k, n) << text;
                }
            }
        }
    }
    EXPECT_GE(choiceReach(1).before, choiceSpan(1).before + kSceneLink + 1);
}


// The facts depend on the frames alone: one SceneChoice asked in a shuffled order (a seek, a
// scrub, several render threads) answers as one asked in order and as a fresh one per frame,
// on random clips of scenes and flashes.
class TableMeasure final : public SceneMeasure {
public:
    std::vector<int> scene;    // each frame's scene
    std::vector<bool> flash;   // light added to the whole frame
    int64_t lastFrame() override { return int64_t(scene.size()) - 1; }
    Size sizeOf(int64_t) override { return {10, 10}; }
    int64_t detected(int64_t k, int64_t p, int64_t q, bool, bool) override {
        const size_t c = size_t(k);
        if (flash[c]) return 100;  // found in neither neighbour
        // A pixel is marked where it is found in neither neighbour: another scene, or a flash.
        auto differs = [&](int64_t j) { return flash[size_t(j)] || scene[size_t(j)] != scene[c]; };
        return differs(p) && differs(q) ? 100 : 0;
    }
    bool explainedByGains(int64_t, int64_t) override { return true; }
};

TEST(SceneChoice, FactsDoNotDependOnTheOrderOfTheQuestions) {
    std::mt19937 random(33);
    for (const int64_t gap : {1, 2}) {
        for (int trial = 0; trial < 40; ++trial) {
            TableMeasure measure;
            int scene = 0;
            for (int i = 0; i < 70; ++i) {
                if (random() % 12 == 0) ++scene;
                measure.scene.push_back(scene);
                measure.flash.push_back(random() % 7 == 0);
            }
            std::vector<Neighbours> straight;
            SceneChoice inOrder(gap, 30.0, false, measure);
            for (int64_t n = 0; n <= measure.lastFrame(); ++n) {
                straight.push_back(inOrder.neighboursOf(n));
                SceneChoice fresh(gap, 30.0, false, measure);
                ASSERT_EQ(fresh.neighboursOf(n), straight.back()) << "frame " << n;
            }
            std::vector<int64_t> order(straight.size());
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            SceneChoice shuffled(gap, 30.0, false, measure);
            for (const int64_t n : order) ASSERT_EQ(shuffled.neighboursOf(n), straight[size_t(n)]) << "frame " << n;
        }
    }
}

}  // namespace
}  // namespace zelquin
