#pragma once

// match_exposure on MLT's rgba pictures: the engine's exposure gains, whose channels are the
// samples' places in a pixel, so that R, G, B pictures match as the tool's B, G, R frames do.

#include <cstdint>
#include <vector>

namespace zelquin::mlt {

// `neighbour` brought to the exposure of `current` (both width * height rgba pixels): the
// neighbour itself where the gains change nothing, else its matched copy in `scratch` (the
// alpha copied as it is).
const uint8_t* matchedNeighbour(const uint8_t* current, const uint8_t* neighbour, int width, int height,
                                std::vector<uint8_t>& scratch);

// Whether the gains that bring `neighbour` to `current` explain the change between them.
bool exposureExplains(const uint8_t* current, const uint8_t* neighbour, int width, int height);

}  // namespace zelquin::mlt
