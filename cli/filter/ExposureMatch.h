#pragma once

// --match-exposure on the tool's frames: the engine's exposure gains (ExposureGains.h) on
// 8-bit and deep frames, and the neighbours of one output frame brought to its exposure.

#include <array>
#include <vector>

#include "ExposureGains.h"
#include "frames/Frame.h"

namespace zelquin::cli {

// The engine's estimate (estimateChannelGains) on two frames of one size and depth.
ChannelGains estimateGains(const Frame& current, const Frame& neighbour);

// The engine's test (channelGainsExplain) on two frames of one size and depth.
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
