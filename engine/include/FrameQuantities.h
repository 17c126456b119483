#pragma once

#include <cstdint>

#include "FilterSettings.h"

namespace zelquin {

// What processFrame derives from the settings once per call; every pass of the frame reads
// these values only (never the live settings, which the dialog may edit meanwhile), and
// none changes them.
struct FrameQuantities {
    int32_t searchReach;  // searchRadius truncated: half-size of the colour search window
    float padSq;          // paddingRadius squared
    float reachSq;        // (paddingRadius + blendRadius) squared
    int32_t thresholdSq;  // squared colour distance up to which a colour counts as present
    DebugView view;       // the view, copied once; a value outside the four views is None
    float paddingRadius;  // the radii of the weight ramp, copied once
    float blendRadius;
};

// Squared colour distances of the neighbour search start at this value and never exceed it
// (an empty window answers it), so a squared threshold of kColourSearchCap or more finds
// every colour present and marks nothing.
inline constexpr int32_t kColourSearchCap = 1000;

// thresholdSq standing in for thresholds whose truncated value t has no defined square
// (NaN, infinite, |t| > 46340). Like every value from kColourSearchCap on it marks nothing.
inline constexpr int32_t kThresholdOutOfRange = INT32_MAX;

// float -> int32 truncating toward zero, with the unrepresentable cases defined: values at
// or above 2^31 (+inf included) give INT32_MAX, values below -2^31 (-inf included) give
// INT32_MIN, and NaN gives INT32_MIN, so a NaN radius behaves like a negative one.
int32_t truncateToInt32(float value);

// t = trunc(((threshold / 100) * sqrt(3)) * 255), each step in single precision, then t * t.
int32_t thresholdSquared(float threshold);

// debugMode as the passes read it: one of the four views, None for any other value.
DebugView viewOf(int32_t debugMode);

// searchRadius truncated toward zero (see truncateToInt32 for the unrepresentable cases).
int32_t searchReachOf(float searchRadius);

FrameQuantities deriveFrameQuantities(const FilterSettings& settings);

}  // namespace zelquin
