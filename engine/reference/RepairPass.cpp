#include "ChangeMask.h"
#include "FrameView.h"
#include "Passes.h"
#include "RowLoop.h"

namespace zelquin {

void repairPass(const uint8_t* mask, const FrameQuantities& q, const FrameTriple& frames) {
    uint8_t* const current = frames.current;
    const uint8_t* const previous = frames.previous;
    const uint8_t* const next = frames.next;
    const ptrdiff_t pitch = frames.pitch;
    const int32_t width = frames.width;
    const int32_t height = frames.height;

    if (q.view == DebugView::DetectedPixels) {
        forEachRow(height, [&](int32_t y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t mark = mask[maskIndex(x, y, width)];
                if (mark == 0) continue;
                paintMark(pixelAt(current, pitch, x, y), mark);
            }
        });
        return;
    }

    const bool showWeight = q.view == DebugView::ChangeAlpha;
    forEachRow(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t d = maskDistanceInReach(mask, x, y, q.reachSq, width, height);
            const float weight = repairWeight(d, q.padSq, q.paddingRadius, q.blendRadius);
            uint8_t* c = pixelAt(current, pitch, x, y);
            if (showWeight) {
                const uint8_t grey = weightGrey(weight);
                c[0] = grey;
                c[1] = grey;
                c[2] = grey;
                continue;
            }
            const uint8_t* p = pixelAt(previous, pitch, x, y);
            const uint8_t* n = pixelAt(next, pitch, x, y);
            for (int channel = 0; channel < 3; ++channel) {
                c[channel] = blendChannel(c[channel], p[channel], n[channel], weight);
            }
        }
    });
}

}  // namespace zelquin
