#pragma once

// Brings a neighbour frame to the current frame's exposure (the tool's --match-exposure, the
// MLT effect's match_exposure): one gain per channel, the median of the ratios current /
// neighbour over a coarse grid of pixels that are neither near black nor near saturation in
// either frame, so that birds, clouds and clipped highlights do not move it. The gain is
// applied to the neighbour in single precision, then rounded and clamped.
//
// Frames are plain buffers of width * height pixels of four samples (8 or 16 bits), rows
// without padding. The first three samples of a pixel are its colour, in the caller's order
// (gains[c] belongs to sample c, so B, G, R and R, G, B frames alike); the fourth is never
// read and is copied as it is.

#include <array>
#include <cstdint>
#include <vector>

namespace zelquin {

// Gains for the first three samples of each pixel; 1 leaves a channel as it is.
using ChannelGains = std::array<float, 3>;

// Gains that change no sample: the neighbour can be used as it is.
inline bool leavesUnchanged(const ChannelGains& gains) {
    return gains[0] == 1.0f && gains[1] == 1.0f && gains[2] == 1.0f;
}

// The gains that bring `neighbour` to `current` (same size). A channel with too few usable
// grid pixels keeps gain 1.
ChannelGains estimateChannelGains(const uint8_t* current, const uint8_t* neighbour, int32_t width, int32_t height);
ChannelGains estimateChannelGains(const uint16_t* current, const uint16_t* neighbour, int32_t width, int32_t height);

// Whether the gains bring `neighbour` to `current`: the matched samples come within 8 levels
// (8 * 257 for 16 bits) of the current frame's at nine in ten or more of the grid samples the
// estimate uses. An exposure change is explained; light added (a flash, lightning, which
// lights near things more than far ones) or another picture is not.
bool channelGainsExplain(const uint8_t* current, const uint8_t* neighbour, int32_t width, int32_t height,
                         const ChannelGains& gains);
bool channelGainsExplain(const uint16_t* current, const uint16_t* neighbour, int32_t width, int32_t height,
                         const ChannelGains& gains);

// The gains as a table per channel, built once a frame: every sample v of channel c becomes
// min(trunc(v * gains[c] + 0.5), largest) in single precision (largest 255, or 65535 for 16
// bits). Rows may be matched on any threads at once; `to` may be `from`.
class GainTables {
public:
    GainTables(const ChannelGains& gains, bool deep);
    // One row of `width` pixels (8-bit tables only).
    void matchRow(const uint8_t* from, uint8_t* to, int32_t width) const;
    // One row of `width` pixels (16-bit tables only).
    void matchRow(const uint16_t* from, uint16_t* to, int32_t width) const;

private:
    std::vector<uint8_t> narrow_;  // 3 * 256 entries, or none
    std::vector<uint16_t> deep_;   // 3 * 65536 entries, or none
};

}  // namespace zelquin
