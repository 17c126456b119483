#include <algorithm>

#include "ChangeMask.h"
#include "FrameView.h"
#include "Passes.h"
#include "RowLoop.h"

namespace zelquin {

void growMask(uint8_t* grownMask, const uint8_t* changeMask, float reachSq, int32_t width,
              int32_t height) {
    forEachRow(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            // The search takes the squared reach itself as its reach, as the repair pass does.
            const int32_t d = maskDistanceInReach(changeMask, x, y, reachSq, width, height);
            // Nothing found stays outside however large reachSq is; a NaN reachSq fails the
            // comparison and leaves every pixel outside.
            const bool inside = d != kOutOfReach && reachSq >= static_cast<float>(d);
            grownMask[maskIndex(x, y, width)] = inside ? 1 : 0;
        }
    });
}

void outlinePass(const uint8_t* grownMask, const FrameView& frame) {
    uint8_t* const pixels = frame.pixels;
    const ptrdiff_t pitch = frame.pitch;
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    forEachRow(height, [&](int32_t y) {
        const int32_t y0 = std::max(y - 1, 0);
        const int32_t y1 = std::min(y + 1, height - 1);
        for (int32_t x = 0; x < width; ++x) {
            if (grownMask[maskIndex(x, y, width)] != 0) continue;
            const int32_t x0 = std::max(x - 1, 0);
            const int32_t x1 = std::min(x + 1, width - 1);
            bool touches = false;
            for (int32_t yy = y0; yy <= y1 && !touches; ++yy) {
                for (int32_t xx = x0; xx <= x1; ++xx) {
                    if (grownMask[maskIndex(xx, yy, width)] != 0) {
                        touches = true;
                        break;
                    }
                }
            }
            if (!touches) continue;
            paintMarked(pixelAt(pixels, pitch, x, y));
        }
    });
}

}  // namespace zelquin
