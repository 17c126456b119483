#pragma once

// Brings a neighbour frame to the current frame's exposure (--match-exposure): one gain per
// channel, the median of the ratios current / neighbour over a coarse grid of pixels that are
// neither near black nor near saturation in either frame, so that birds, clouds and clipped
// highlights do not move it. The gain is applied to the neighbour in single precision, then
// rounded and clamped.

#include <array>
#include <vector>

#include "frames/Frame.h"

namespace zelquin::cli {

// Gains for blue, green and red (the frames' sample order); 1 leaves a channel as it is.
using ChannelGains = std::array<float, 3>;

// Gains that change no sample: the neighbour can be used as it is.
inline bool leavesUnchanged(const ChannelGains& gains) {
    return gains[0] == 1.0f && gains[1] == 1.0f && gains[2] == 1.0f;
}

// The gains that bring `neighbour` to `current` (same size and depth, 8-bit or deep). A
// channel with too few usable grid pixels keeps gain 1.
ChannelGains estimateGains(const Frame& current, const Frame& neighbour);

// Whether the gains bring `neighbour` to `current`: the matched samples come within 8 levels
// (8 * 257 when deep) of the current frame's at nine in ten or more of the grid samples the
// estimate uses. An exposure change is explained; light added (a flash, lightning, which
// lights near things more than far ones) or another picture is not.
bool gainsExplain(const Frame& current, const Frame& neighbour, const ChannelGains& gains);

// matched = neighbour with every sample v of channel c as min(trunc(v * gains[c] + 0.5), max)
// in single precision (max 255, or 65535 when deep); the fourth sample is copied. One pass,
// on `threads` threads. `matched` may be `neighbour` itself.
void applyGains(const Frame& neighbour, const ChannelGains& gains, Frame& matched, int32_t threads);

}  // namespace zelquin::cli

namespace zelquin::cli {

// The neighbours of one output frame brought to its exposure, in buffers reused frame after
// frame: one pass over each neighbour (once when both sides are one frame).
class ExposureMatcher {
public:
    explicit ExposureMatcher(int32_t threads) : threads_(threads) {}
    // sources: current, previous, next (as the filter takes them); returns them with the two
    // neighbours replaced by matched copies, valid until the next call.
    std::vector<const Frame*> match(const std::vector<const Frame*>& sources);
    // The same, where a neighbour that is the caller's own buffer (owned[0] for the previous
    // one, owned[1] for the next; null for none) is matched in that buffer.
    std::vector<const Frame*> match(const std::vector<const Frame*>& sources, std::array<Frame*, 2> owned);
    // The gains of the last call's previous and next neighbour.
    const ChannelGains& previousGains() const { return gains_[0]; }
    const ChannelGains& nextGains() const { return gains_[1]; }
    // Whether the last call had neighbours to match.
    bool matched() const { return hadNeighbours_; }

private:
    Frame matched_[2];
    ChannelGains gains_[2] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    bool hadNeighbours_ = false;
    int32_t threads_;  // of each match's passes
};

}  // namespace zelquin::cli
