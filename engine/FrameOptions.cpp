#include "FrameOptions.h"

namespace zelquin {

void dropOutsideRegion(uint8_t* maskRow, const uint8_t* regionRow, RegionMode mode, int32_t width) {
    if (regionRow == nullptr || mode == RegionMode::Everywhere) return;
    const bool keepInside = mode == RegionMode::Only;
    for (int32_t x = 0; x < width; ++x) {
        const bool inside = regionRow[x] != 0;
        if (inside != keepInside) maskRow[x] = 0;
    }
}

}  // namespace zelquin
