#include <cmath>

#include "ChangeMask.h"
#include "FrameQuantities.h"
#include "Passes.h"
#include "WindowBounds.h"

namespace zelquin {


int32_t nearestMaskDistance(const uint8_t* mask, int32_t x, int32_t y, float reach,
                            int32_t width, int32_t height) {
    if (mask[maskIndex(x, y, width)] != 0) return 0;

    int32_t best = maskSearchStart(reach);
    // Half-size ceil(reach); NaN gives INT32_MIN, an empty window (see truncateToInt32).
    const int32_t r = truncateToInt32(std::ceil(reach));
    const WindowBounds w = clampedWindow(x, y, r, width, height);
    if (w.y0 > w.y1) return best;

    for (int32_t yy = w.y0; yy <= w.y1; ++yy) {
        const uint8_t* row = mask + maskIndex(0, yy, width);
        for (int32_t xx = w.x0; xx <= w.x1; ++xx) {
            if (row[xx] == 0) continue;
            // dx^2 + dy^2 fits 32 bits inside any window of reach below 1290.1592; in 64 bits
            // it stays defined for the whole-frame windows of larger reaches, and it only
            // replaces best when smaller, so it always fits back into 32 bits.
            const int64_t dx = int64_t{xx} - x;
            const int64_t dy = int64_t{yy} - y;
            const int64_t d = dx * dx + dy * dy;
            if (d < best) best = static_cast<int32_t>(d);
        }
    }
    return best;
}

int32_t maskDistanceInReach(const uint8_t* mask, int32_t x, int32_t y, float reach,
                            int32_t width, int32_t height) {
    if (mask[maskIndex(x, y, width)] != 0) return 0;
    const int32_t d = nearestMaskDistance(mask, x, y, reach, width, height);
    // The search answers its starting value when it found nothing nearer; for a small
    // reach that value (0 or 1) would read as a real distance.
    return d < maskSearchStart(reach) ? d : kOutOfReach;
}

}  // namespace zelquin
