#pragma once

#include <cmath>
#include <cstdint>

// The repair rules that the reference and the fast passes share, so both decide alike:
// the mask search's starting value, its "nothing within reach" answer, and the weight ramp.
namespace zelquin {

// "No detected pixel within reach": the answer of maskDistanceInReach where the search
// found none, and the starting value of the mask search where (reach * reach) * reach does
// not fit 32 bits (reach 1290.1592 and more, +inf, NaN). It weighs 0 and lies outside the
// grown mask. No distance found in a window equals it.
inline constexpr int32_t kOutOfReach = INT32_MAX;

// Starting value of the mask search: trunc((reach * reach) * reach), each product in
// single precision; kOutOfReach where the cube is NaN or reaches 2^31, INT32_MIN where it
// lies below -2^31 (only a negative reach, which no caller passes).
inline int32_t maskSearchStart(float reach) {
    const float cube = (reach * reach) * reach;
    if (std::isnan(cube) || cube >= 2147483648.0f) return kOutOfReach;
    if (cube < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(cube);
}

// Repair weight of a pixel at squared mask distance d: 1 inside the padding, falling to 0
// over the blend radius, clamped to 0 .. 1. The 0 / 0 of a blend radius 0 at root =
// padding gives 1 (the limit of the ramp); other undefined weights (NaN radii, inf / inf)
// and kOutOfReach give 0.
inline float repairWeight(int32_t d, float padSq, float paddingRadius, float blendRadius) {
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

// The colour of the detected-pixels and outline views: blue 0, green 0, red 255.
inline constexpr uint8_t kMarkedColour[3] = {0, 0, 255};

inline void paintMarked(uint8_t* pixel) {
    pixel[0] = kMarkedColour[0];
    pixel[1] = kMarkedColour[1];
    pixel[2] = kMarkedColour[2];
}

// The colour of grown pixels (FrameOptions::whole) in the detected-pixels view: blue 0,
// green 255, red 255 (yellow).
inline constexpr uint8_t kGrownColour[3] = {0, 255, 255};

// A detected-pixels view pixel of mask value `mark` (1 a seed, 2 a grown pixel).
inline void paintMark(uint8_t* pixel, uint8_t mark) {
    const uint8_t* colour = mark == 2 ? kGrownColour : kMarkedColour;
    pixel[0] = colour[0];
    pixel[1] = colour[1];
    pixel[2] = colour[2];
}

// Grey level of the weight view: 0 for a weight of 0 or less, else weight * 255 truncated.
inline uint8_t weightGrey(float weight) {
    return weight <= 0.0f ? 0 : static_cast<uint8_t>(static_cast<int32_t>(weight * 255.0f));
}

// One channel of the repair: ((avg - current) * weight) + current, truncated, with avg the
// integer mean of the neighbours' bytes.
inline uint8_t blendChannel(uint8_t current, uint8_t previous, uint8_t next, float weight) {
    const float a = static_cast<float>((previous + next) / 2);
    const float cur = static_cast<float>(current);
    const float blended = ((a - cur) * weight) + cur;
    return static_cast<uint8_t>(static_cast<int32_t>(blended));
}

}  // namespace zelquin
