#include "filter/ExposureMatch.h"

#include <vector>

#include "support/ParallelRows.h"

namespace zelquin::cli {

namespace {

void requireAlike(const Frame& current, const Frame& neighbour) {
    if (current.width != neighbour.width || current.height != neighbour.height || current.deep != neighbour.deep)
        throw Error("internal error: exposure matching of frames that differ in size or depth");
}

}  // namespace

ChannelGains estimateGains(const Frame& current, const Frame& neighbour) {
    requireAlike(current, neighbour);
    if (current.deep) return estimateChannelGains(current.samples(), neighbour.samples(), current.width, current.height);
    return estimateChannelGains(current.pixels.data(), neighbour.pixels.data(), current.width, current.height);
}

bool gainsExplain(const Frame& current, const Frame& neighbour, const ChannelGains& gains) {
    requireAlike(current, neighbour);
    if (current.deep)
        return channelGainsExplain(current.samples(), neighbour.samples(), current.width, current.height, gains);
    return channelGainsExplain(current.pixels.data(), neighbour.pixels.data(), current.width, current.height, gains);
}

void applyGains(const Frame& neighbour, const ChannelGains& gains, Frame& matched, int32_t threads) {
    matched.deep = neighbour.deep;
    matched.resize(neighbour.width, neighbour.height);
    matched.pts = neighbour.pts;
    matched.source = neighbour.source;
    const GainTables tables(gains, neighbour.deep);
    const int32_t width = neighbour.width;
    const size_t rowSamples = size_t(width) * 4;
    if (neighbour.deep) {
        const uint16_t* in = neighbour.samples();
        uint16_t* out = matched.samples();
        forEachRowInParallel(threads, neighbour.height, [&](int32_t y) {
            tables.matchRow(in + size_t(y) * rowSamples, out + size_t(y) * rowSamples, width);
        });
    } else {
        const uint8_t* in = neighbour.pixels.data();
        uint8_t* out = matched.pixels.data();
        forEachRowInParallel(threads, neighbour.height, [&](int32_t y) {
            tables.matchRow(in + size_t(y) * rowSamples, out + size_t(y) * rowSamples, width);
        });
    }
}

}  // namespace zelquin::cli

namespace zelquin::cli {

std::vector<const Frame*> ExposureMatcher::match(const std::vector<const Frame*>& sources) {
    return match(sources, {nullptr, nullptr});
}

std::vector<const Frame*> ExposureMatcher::match(const std::vector<const Frame*>& sources,
                                                 std::array<Frame*, 2> owned) {
    hadNeighbours_ = sources.size() >= 3;
    if (!hadNeighbours_) return sources;
    std::vector<const Frame*> matched = sources;
    for (size_t i = 1; i <= 2; ++i) {
        if (i == 2 && sources[2] == sources[1]) {
            gains_[1] = gains_[0];
            matched[2] = matched[1];
            break;
        }
        gains_[i - 1] = estimateGains(*sources[0], *sources[i]);
        if (leavesUnchanged(gains_[i - 1])) continue;  // a steady exposure costs no copy
        Frame& into = owned[i - 1] == sources[i] ? *owned[i - 1] : matched_[i - 1];
        applyGains(*sources[i], gains_[i - 1], into, threads_);
        matched[i] = &into;
    }
    return matched;
}

}  // namespace zelquin::cli
