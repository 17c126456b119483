#include "MatchedExposure.h"

#include <cstddef>

#include "ExposureGains.h"

namespace zelquin::mlt {

const uint8_t* matchedNeighbour(const uint8_t* current, const uint8_t* neighbour, int width, int height,
                                std::vector<uint8_t>& scratch) {
    const ChannelGains gains = estimateChannelGains(current, neighbour, width, height);
    if (leavesUnchanged(gains)) return neighbour;
    const size_t rowBytes = size_t(width) * 4;
    scratch.resize(rowBytes * size_t(height));
    const GainTables tables(gains, false);
    for (int y = 0; y < height; ++y)
        tables.matchRow(neighbour + size_t(y) * rowBytes, scratch.data() + size_t(y) * rowBytes, width);
    return scratch.data();
}

bool exposureExplains(const uint8_t* current, const uint8_t* neighbour, int width, int height) {
    return channelGainsExplain(current, neighbour, width, height, estimateChannelGains(current, neighbour, width, height));
}

}  // namespace zelquin::mlt
