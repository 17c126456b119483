#pragma once

#include <cstdint>

namespace zelquin {

// The filter's settings: a plain value, copied with the filter instance and edited in
// place by the dialog. Nothing validates or clamps the fields; the engine gives every
// value a defined meaning. Field order and types are part of the host-visible layout.
struct FilterSettings {
    float threshold = 6.5f;      // colour distance, in percent of 255 * sqrt(3)
    float searchRadius = 7.0f;   // half-size of the neighbour search window, truncated
    float paddingRadius = 1.0f;  // full replacement within this distance of a detected pixel
    float blendRadius = 2.0f;    // width of the fade-out ramp beyond the padding
    int32_t debugMode = 0;       // a DebugView value; anything else acts as None
};

static_assert(sizeof(FilterSettings) == 20, "five 32-bit fields");

// The values of FilterSettings::debugMode. The dialog lists them in this order.
enum class DebugView : int32_t {
    None = 0,
    DetectedPixels = 1,
    ChangeAlpha = 2,
    Outline = 3,
};

}  // namespace zelquin
