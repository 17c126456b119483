#include "ExposureGains.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zelquin {

namespace {

// About this many grid pixels, whatever the frame's size: a median this wide does not move
// for a few hundred birds' pixels, and the grid costs a small part of one pass.
constexpr int64_t kGridPixels = 16384;
// Fewer usable pixels than this leave the channel's gain at 1.
constexpr size_t kFewestSamples = 64;
// Samples counted as near black or near saturation, in 8-bit levels.
constexpr int kDarkest = 16;
constexpr int kBrightest = 239;
// A gain explains a change where the matched samples come within this many 8-bit levels of
// the current frame's at all but one in kMostUnexplained of the usable grid samples.
constexpr int kExplainedLevels = 8;
constexpr int64_t kMostUnexplained = 10;

int32_t gridStep(int32_t width, int32_t height) {
    const double pixels = double(width) * double(height);
    return std::max<int32_t>(1, int32_t(std::sqrt(pixels / double(kGridPixels))));
}

// Calls use(channel, current sample, neighbour sample) for the samples of the grid pixels
// that are neither near black nor near saturation in either frame.
template <typename Sample, typename Use>
void forEachGridSample(const Sample* current, const Sample* neighbour, int32_t width, int32_t height, int scale,
                       Use use) {
    // Rows four grid steps apart, pixels a quarter step apart along them: as many samples
    // as a square grid, read from a quarter of the cache lines.
    const int32_t step = gridStep(width, height);
    const int32_t stepY = step * 4;
    const int32_t stepX = std::max(1, step / 4);
    const int lo = kDarkest * scale;
    const int hi = kBrightest * scale;
    for (int32_t y = stepY / 2; y < height; y += stepY) {
        for (int32_t x = stepX / 2; x < width; x += stepX) {
            const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) {
                const int cur = current[i + c];
                const int nb = neighbour[i + c];
                if (cur < lo || cur > hi || nb < lo || nb > hi) continue;
                use(c, cur, nb);
            }
        }
    }
}

template <typename Sample>
ChannelGains gainsOf(const Sample* current, const Sample* neighbour, int32_t width, int32_t height, int scale) {
    std::array<std::vector<float>, 3> ratios;
    forEachGridSample(current, neighbour, width, height, scale,
                      [&](int c, int cur, int nb) { ratios[size_t(c)].push_back(float(cur) / float(nb)); });
    ChannelGains gains{1.0f, 1.0f, 1.0f};
    for (int c = 0; c < 3; ++c) {
        std::vector<float>& r = ratios[c];
        if (r.size() < kFewestSamples) continue;
        const auto middle = r.begin() + ptrdiff_t(r.size() / 2);
        std::nth_element(r.begin(), middle, r.end());
        gains[c] = *middle;
    }
    return gains;
}

template <typename Sample>
bool explains(const Sample* current, const Sample* neighbour, int32_t width, int32_t height, int scale,
              const ChannelGains& gains) {
    const float tolerance = float(kExplainedLevels * scale);
    int64_t samples = 0, off = 0;
    forEachGridSample(current, neighbour, width, height, scale, [&](int c, int cur, int nb) {
        ++samples;
        if (std::fabs(float(nb) * gains[size_t(c)] - float(cur)) > tolerance) ++off;
    });
    return off * kMostUnexplained <= samples;
}

// One table per channel: the rule for every sample value, then one lookup a sample.
template <typename Sample>
std::vector<Sample> tablesOf(const ChannelGains& gains, int32_t largest) {
    std::vector<Sample> table(size_t(largest + 1) * 3);
    for (int c = 0; c < 3; ++c) {
        for (int32_t v = 0; v <= largest; ++v) {
            const float scaled = (float(v) * gains[size_t(c)]) + 0.5f;
            const int32_t rounded = scaled >= float(largest) ? largest : int32_t(scaled);
            table[size_t(c) * size_t(largest + 1) + size_t(v)] = Sample(rounded);
        }
    }
    return table;
}

// One row through the channels' tables. Locals marked __restrict: the stores would otherwise
// make the compiler reload every pointer after each sample written.
template <typename Sample>
void matchThrough(const Sample* __restrict from, Sample* __restrict to, int32_t width, const Sample* __restrict lookup,
                  size_t span) {
    const Sample* __restrict b = lookup;
    const Sample* __restrict g = lookup + span;
    const Sample* __restrict r = lookup + 2 * span;
    for (int32_t x = 0; x < width; ++x, from += 4, to += 4) {
        to[0] = b[from[0]];
        to[1] = g[from[1]];
        to[2] = r[from[2]];
        to[3] = from[3];
    }
}

}  // namespace

ChannelGains estimateChannelGains(const uint8_t* current, const uint8_t* neighbour, int32_t width, int32_t height) {
    return gainsOf(current, neighbour, width, height, 1);
}

ChannelGains estimateChannelGains(const uint16_t* current, const uint16_t* neighbour, int32_t width, int32_t height) {
    return gainsOf(current, neighbour, width, height, 257);
}

bool channelGainsExplain(const uint8_t* current, const uint8_t* neighbour, int32_t width, int32_t height,
                         const ChannelGains& gains) {
    return explains(current, neighbour, width, height, 1, gains);
}

bool channelGainsExplain(const uint16_t* current, const uint16_t* neighbour, int32_t width, int32_t height,
                         const ChannelGains& gains) {
    return explains(current, neighbour, width, height, 257, gains);
}

GainTables::GainTables(const ChannelGains& gains, bool deep) {
    if (deep) deep_ = tablesOf<uint16_t>(gains, 65535);
    else narrow_ = tablesOf<uint8_t>(gains, 255);
}

void GainTables::matchRow(const uint8_t* from, uint8_t* to, int32_t width) const {
    matchThrough(from, to, width, narrow_.data(), 256);
}

void GainTables::matchRow(const uint16_t* from, uint16_t* to, int32_t width) const {
    matchThrough(from, to, width, deep_.data(), 65536);
}

}  // namespace zelquin
