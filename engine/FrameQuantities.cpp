/*
 * Turns the filter settings into the numbers the passes compare with, so that squares and
 * conversions are done once per frame. Float values that C++ cannot convert to int32_t without
 * undefined behaviour get a fixed result here.
 */
#include "FrameQuantities.h"

#include <cmath>

namespace zelquin {

int32_t truncateToInt32(float value) {
    if (std::isnan(value)) return INT32_MIN;
    // The limit is 2^31 because a float cannot hold INT32_MAX exactly; -2^31 is exact and converts
    // normally.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t thresholdSquared(float threshold) {
    const float root3 = std::sqrt(3.0f);
    const float q = threshold / 100.0f;
    const float p = root3 * q;
    const float v = p * 255.0f;
    // |t| <= 46340 exactly when |v| < 46341; beyond that (and for NaN or an infinity)
    // t * t does not fit 32 bits, and the threshold marks nothing.
    if (!(std::fabs(v) < 46341.0f)) return kThresholdOutOfRange;
    // Truncated before squaring: threshold 10 gives v of about 44.17, t = 44 and a result of 1936,
    // not 1950. The sign is lost in the square.
    const int32_t t = static_cast<int32_t>(v);
    return t * t;
}

DebugView viewOf(int32_t debugMode) {
    // Checked before the cast, so a number outside None .. Outline shows the normal picture.
    const bool known = debugMode >= int32_t(DebugView::None) && debugMode <= int32_t(DebugView::Outline);
    return known ? static_cast<DebugView>(debugMode) : DebugView::None;
}

int32_t searchReachOf(float searchRadius) { return truncateToInt32(searchRadius); }

FrameQuantities deriveFrameQuantities(const FilterSettings& settings) {
    FrameQuantities q;
    q.searchReach = searchReachOf(settings.searchRadius);
    q.view = viewOf(settings.debugMode);
    q.padSq = settings.paddingRadius * settings.paddingRadius;
    const float sum = settings.paddingRadius + settings.blendRadius;
    q.reachSq = sum * sum;
    q.thresholdSq = thresholdSquared(settings.threshold);
    q.paddingRadius = settings.paddingRadius;
    q.blendRadius = settings.blendRadius;
    return q;
}

}  // namespace zelquin
