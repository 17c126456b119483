/*
 * Clears the mask bytes whose region byte regionKeeps rejects; without a region row, or in mode
 * Everywhere, the mask stays unchanged.
 */
#include "FrameOptions.h"

namespace zelquin {

void dropOutsideRegion(uint8_t* maskRow, const uint8_t* regionRow, RegionMode mode, int32_t width) {
    if (regionRow == nullptr || mode == RegionMode::Everywhere) return;
    for (int32_t x = 0; x < width; ++x)
        if (!regionKeeps(regionRow[x], mode)) maskRow[x] = 0;
}

}  // namespace zelquin
