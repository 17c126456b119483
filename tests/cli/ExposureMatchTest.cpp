// Exposure matching: the robust per-channel gain and its rounded, clamped application.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "filter/ExposureMatch.h"

namespace zelquin::cli {
namespace {

// A sky gradient with seeded noise, a fifth of it clipped white (a cloud) and dark birds.
Frame sky(int32_t width, int32_t height, float exposure, unsigned seed) {
    Frame f;
    f.resize(width, height);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = f.pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            const float base[3] = {200.0f - 0.3f * float(y), 150.0f - 0.2f * float(y), 90.0f + 0.1f * float(x)};
            for (int c = 0; c < 3; ++c) {
                float v = base[c] * exposure + noise(random);
                if (x < width / 5) v = 255.0f;                           // the cloud
                if ((x / 6 + y / 6) % 17 == 0) v = 20.0f + float(seed);  // birds, different each frame
                p[c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return f;
}

TEST(ExposureMatch, GainIsTheExposureRatioWhateverCloudsAndBirdsDo) {
    const Frame current = sky(320, 240, 1.0f, 1);
    for (const float exposure : {0.87f, 1.15f, 1.0f}) {
        const Frame neighbour = sky(320, 240, exposure, 2);
        const ChannelGains gains = estimateGains(current, neighbour);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(gains[size_t(c)], 1.0f / exposure, 0.01f) << exposure << " channel " << c;
    }
}

// A neighbour 1.25 times as bright, clipped at 255 where the current frame is not: the clipped
// samples say nothing of the gain, and the rest give 0.8.
TEST(ExposureMatch, ClippedNeighbourSamplesDoNotMoveTheGain) {
    Frame current, neighbour;
    current.resize(256, 64);
    neighbour.resize(256, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            const size_t i = (size_t(y) * 256 + size_t(x)) * 4;
            const int level = 180 + x * 60 / 256;  // 180 to 239
            for (int c = 0; c < 3; ++c) {
                current.pixels[i + size_t(c)] = uint8_t(level);
                neighbour.pixels[i + size_t(c)] = uint8_t(std::min(int(float(level) * 1.25f + 0.5f), 255));
            }
        }
    for (const float g : estimateGains(current, neighbour)) EXPECT_NEAR(g, 0.8f, 0.0015f);
}

// A gain explains an exposure change, and birds beside it; not light added to every sample.
TEST(ExposureMatch, GainsExplainExposureButNotAddedLight) {
    const Frame current = sky(320, 240, 1.0f, 1);
    struct Case {
        const char* name;
        float gain, added;  // the neighbour's samples: (v - added) / gain
        int32_t otherRows;  // rows from the top the neighbour has another picture in
        bool explained;
    };
    const Case cases[] = {
        {"brighter", 0.8f, 0.0f, 0, true},
        {"darker", 1.2f, 0.0f, 0, true},
        {"a flock over a twentieth", 1.0f, 0.0f, 12, true},
        {"another picture over a fifth", 1.0f, 0.0f, 48, false},
        {"a flash", 1.6f, 45.0f, 0, false},
    };
    for (const Case& c : cases) {
        Frame neighbour = current;
        for (size_t i = 0; i < neighbour.pixels.size(); ++i) {
            const float v = (float(current.pixels[i]) - c.added) / c.gain;
            neighbour.pixels[i] = i / 4 < size_t(c.otherRows) * 320 ? uint8_t(40 + i % 23 * 8)
                                                                    : uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
        }
        EXPECT_EQ(gainsExplain(current, neighbour, estimateGains(current, neighbour)), c.explained) << c.name;
    }
}

TEST(ExposureMatch, TooFewUsablePixelsLeaveGainOne) {
    Frame dark;
    dark.resize(64, 48);  // zeroed: every pixel near black
    Frame bright = dark;
    for (size_t i = 0; i < bright.pixels.size(); ++i) bright.pixels[i] = 250;
    for (const float g : estimateGains(dark, bright)) EXPECT_EQ(g, 1.0f);
    for (const float g : estimateGains(bright, bright)) EXPECT_EQ(g, 1.0f);
}

TEST(ExposureMatch, AppliesRoundedAndClampedPerChannel) {
    Frame in;
    in.resize(4, 1);
    const uint8_t values[16] = {3, 3, 3, 7, 100, 100, 100, 9, 200, 200, 200, 11, 0, 255, 1, 13};
    std::copy(values, values + 16, in.pixels.begin());
    Frame out;
    applyGains(in, {1.5f, 1.0f, 0.5f}, out, 3);
    // Blue x1.5 (4.5 rounds up, 300 clamps), green unchanged, red x0.5 (1.5 rounds up, 0.5 to 1); X kept.
    const uint8_t expected[16] = {5, 3, 2, 7, 150, 100, 50, 9, 255, 200, 100, 11, 0, 255, 1, 13};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.pixels[size_t(i)], expected[i]) << i;

    Frame deep;
    deep.deep = true;
    deep.resize(1, 1);
    const uint16_t samples[4] = {60000, 1001, 3, 42};
    std::copy(samples, samples + 4, deep.samples());
    applyGains(deep, {1.2f, 0.5f, 1.5f}, out, 3);
    ASSERT_TRUE(out.deep);
    EXPECT_EQ(out.samples()[0], 65535);
    EXPECT_EQ(out.samples()[1], 501);
    EXPECT_EQ(out.samples()[2], 5);
    EXPECT_EQ(out.samples()[3], 42);
}

}  // namespace
}  // namespace zelquin::cli
