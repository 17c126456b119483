/*
 * Marks the pixels whose colour turns up nearby in neither the previous nor the next frame. Tests
 * run from cheapest to dearest: the same place in the previous frame, a window search there, then
 * the same search in the next frame, and the first match settles the pixel as 0. Frames are only
 * read and a row writes only its own mask bytes, so rows can run in parallel.
 */
#include "ChangeMask.h"
#include "ColourDistance.h"
#include "FrameQuantities.h"
#include "FrameView.h"
#include "Passes.h"
#include "WindowBounds.h"
#include "RowLoop.h"

namespace zelquin {

int32_t nearestColourDistance(const uint8_t* frame, int32_t x, int32_t y, int32_t reach,
                              int32_t blue, int32_t green, int32_t red, ptrdiff_t pitch,
                              int32_t width, int32_t height) {
    const WindowBounds w = clampedWindow(x, y, reach, width, height);
    // Starting at the cap bounds the result: distances 1200, 300 and 450 give 300, while 1200
    // alone gives 1000. A thresholdSq of 1000 or more therefore accepts every search, even one
    // over an empty window, and nothing is marked.
    int32_t best = kColourSearchCap;
    if (w.y0 > w.y1) return best;
    for (int32_t yy = w.y0; yy <= w.y1; ++yy) {
        for (int32_t xx = w.x0; xx <= w.x1; ++xx) {
            const int32_t d = colourDistanceSq(pixelAt(frame, pitch, xx, yy), blue, green, red);
            if (d < best) best = d;
        }
    }
    return best;
}

void detectTransients(uint8_t* mask, int32_t thresholdSq, int32_t searchReach,
                      const FrameTriple& frames) {
    const uint8_t* const current = frames.current;
    const uint8_t* const previous = frames.previous;
    const uint8_t* const next = frames.next;
    const ptrdiff_t pitch = frames.pitch;
    const int32_t width = frames.width;
    const int32_t height = frames.height;
    forEachRow(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* c = pixelAt(current, pitch, x, y);
            const int32_t blue = c[0];
            const int32_t green = c[1];
            const int32_t red = c[2];
            uint8_t& out = mask[maskIndex(x, y, width)];

            // Unchanged from the previous frame at its own place: most pixels stop here.
            const int32_t same = colourDistanceSq(pixelAt(previous, pitch, x, y), blue, green, red);
            // The limit is inclusive, so a thresholdSq of 0 still accepts an identical colour.
            if (same <= thresholdSq) {
                out = 0;
                continue;
            }
            if (nearestColourDistance(previous, x, y, searchReach, blue, green, red, pitch,
                                      width, height) <= thresholdSq) {
                out = 0;
                continue;
            }
            if (nearestColourDistance(next, x, y, searchReach, blue, green, red, pitch, width,
                                      height) <= thresholdSq) {
                out = 0;
                continue;
            }
            out = 1;
        }
    });
}

}  // namespace zelquin
