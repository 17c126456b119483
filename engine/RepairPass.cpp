#include <cmath>

#include "ChangeMask.h"
#include "FrameView.h"
#include "Passes.h"
#include "RowLoop.h"

namespace zelquin {

float repairWeight(int32_t d, float padSq, float paddingRadius, float blendRadius) {
    // No marked pixel within reach: nothing to repair, whatever the radii.
    if (d == kOutOfReach) return 0.0f;
    const float dist = static_cast<float>(d);
    if (padSq > dist) return 1.0f;
    const float root = std::sqrt(dist);
    const float over = root - paddingRadius;
    // Blend 0 at root = padding: 0 / 0, whose limit over positive blend radii is 1.
    if (blendRadius == 0.0f && over == 0.0f) return 1.0f;
    float weight = (blendRadius - over) / blendRadius;
    if (weight < 0.0f) {
        weight = 0.0f;
    } else if (weight > 1.0f) {
        weight = 1.0f;
    }
    // NaN or infinite radii can leave the weight undefined: it never replaces a pixel.
    if (std::isnan(weight)) weight = 0.0f;
    return weight;
}

void repairPass(const uint8_t* mask, int32_t debugMode, float padSq, float reachSq,
                uint8_t* current, const uint8_t* previous, const uint8_t* next,
                ptrdiff_t pitch, int32_t width, int32_t height, const FilterSettings& settings) {
    // Read once for the whole frame, so every row uses the same radii even if the settings
    // are edited while the frame is processed.
    const float paddingRadius = settings.paddingRadius;
    const float blendRadius = settings.blendRadius;

    if (debugMode == static_cast<int32_t>(DebugView::DetectedPixels)) {
        forEachRow(height, [&](int32_t y) {
            for (int32_t x = 0; x < width; ++x) {
                if (mask[maskIndex(x, y, width)] == 0) continue;
                uint8_t* c = pixelAt(current, pitch, x, y);
                c[0] = 0;
                c[1] = 0;
                c[2] = 255;
            }
        });
        return;
    }

    const bool showWeight = debugMode == static_cast<int32_t>(DebugView::ChangeAlpha);
    forEachRow(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t d = maskDistanceInReach(mask, x, y, reachSq, width, height);
            const float weight = repairWeight(d, padSq, paddingRadius, blendRadius);
            uint8_t* c = pixelAt(current, pitch, x, y);
            if (showWeight) {
                const uint8_t grey =
                    weight <= 0.0f ? 0 : static_cast<uint8_t>(static_cast<int32_t>(weight * 255.0f));
                c[0] = grey;
                c[1] = grey;
                c[2] = grey;
                continue;
            }
            const uint8_t* p = pixelAt(previous, pitch, x, y);
            const uint8_t* n = pixelAt(next, pitch, x, y);
            for (int channel = 0; channel < 3; ++channel) {
                const float a = static_cast<float>((p[channel] + n[channel]) / 2);
                const float cur = static_cast<float>(c[channel]);
                const float blended = ((a - cur) * weight) + cur;
                c[channel] = static_cast<uint8_t>(static_cast<int32_t>(blended));
            }
        }
    });
}

}  // namespace zelquin
