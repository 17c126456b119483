// The hints of a run without --max-marked, on frames large enough to be shrunk: the frames
// beside a flash and beside a cut are named, at 8 and 16 bits and at the gaps 1 and 2.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/SceneHints.h"

namespace zelquin::cli {
namespace {

constexpr int32_t W = 560;
constexpr int32_t H = 480;  // shrunk by 2 in each direction

// A sky (or, from frame `cut` on, a field), frame `flash` 70 levels brighter; hashed noise.
Frame frameOf(int64_t n, int64_t flash, int64_t cut, bool deep) {
    Frame f;
    f.deep = deep;
    f.resize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const float sky[3] = {170.0f - 0.1f * float(y), 130.0f - 0.05f * float(y), 70.0f + 0.02f * float(x)};
            const float field[3] = {35.0f + 0.01f * float(x), 110.0f + 0.05f * float(y), 140.0f - 0.03f * float(y)};
            for (size_t c = 0; c < 4; ++c) {
                float v = c == 3 ? 255.0f : (n >= cut ? field[c] : sky[c]) + (n == flash ? 70.0f : 0.0f) +
                          float((uint32_t(n * 7919 + y * 104729 + x * 4 + int32_t(c)) * 2654435761u) >> 30) - 1.5f;
                v = std::min(std::max(v, 0.0f), 255.0f);
                const size_t i = (size_t(y) * W + size_t(x)) * 4 + c;
                if (deep) f.samples()[i] = uint16_t(v * 257.0f);
                else f.pixels[i] = uint8_t(v);
            }
        }
    return f;
}

TEST(SceneHints, NameTheFramesBesideAFlashAndACut) {
    struct Case {
        int64_t gap;
        bool deep;
        std::vector<int64_t> nextToFlash, acrossCut;
    };
    const Case cases[] = {
        {1, false, {2, 4}, {7, 8}},
        {1, true, {2, 4}, {7, 8}},
        {2, false, {1, 5}, {6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        std::vector<Frame> clip;
        for (int64_t n = 0; n < 13; ++n) clip.push_back(frameOf(n, 3, 8, c.deep));
        SceneHints hints(FilterSettings{}, c.gap, false, 2);
        std::vector<SceneHints::Hint> all;
        const int64_t last = int64_t(clip.size()) - 1;
        for (int64_t n = 0; n <= last; ++n)
            for (const auto& hint : hints.add(n, [&clip](int64_t k) -> const Frame& { return clip.at(size_t(k)); }, last))
                all.push_back(hint);
        for (const auto& hint : hints.finish(last)) all.push_back(hint);
        ASSERT_EQ(all.size(), clip.size()) << "every frame decided once";
        std::vector<int64_t> flashLike, nextToFlash, acrossCut;
        for (size_t n = 0; n < all.size(); ++n) {
            EXPECT_EQ(all[n].frame, int64_t(n));
            if (all[n].flashLike) flashLike.push_back(all[n].frame);
            if (all[n].nextToFlash) nextToFlash.push_back(all[n].frame);
            if (all[n].acrossCut) acrossCut.push_back(all[n].frame);
        }
        const std::string name = "gap " + std::to_string(c.gap) + (c.deep ? ", 16-bit" : ", 8-bit");
        EXPECT_EQ(flashLike, std::vector<int64_t>{3}) << name;
        EXPECT_EQ(nextToFlash, c.nextToFlash) << name;
        EXPECT_EQ(acrossCut, c.acrossCut) << name;
    }
}

}  // namespace
}  // namespace zelquin::cli
