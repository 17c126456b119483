/*
 * Weighs the engine's estimated work for one frame against that of the defaults and prints at most
 * one warning to stderr per call. The ratio alone decides whether to warn; only then are the
 * frame's quantities and costs derived, to name the larger cost in the message.
 */
#include "filter/SlowSettings.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "CostEstimate.h"

namespace zelquin::cli {

namespace {

// The side is the rounded square root of the area: 10,000 pixels in a 1920 x 1080 frame read as
// 100x100 pixels.
std::string windowText(int64_t pixels, int32_t width, int32_t height) {
    if (pixels >= int64_t(width) * height) return "the whole frame";
    const int64_t side = int64_t(std::sqrt(double(pixels)) + 0.5);
    return std::to_string(side) + "x" + std::to_string(side) + " pixels";
}

}  // namespace

void warnOfSlowSettings(const FilterSettings& settings, int32_t width, int32_t height, bool quiet) {
    if (quiet) return;
    const EngineLevel requested = configuredEngineLevel();
    const double factor = relativeFrameWork(settings, width, height, requested);
    // Negated so that a NaN factor, which fails the comparison, also returns without a warning.
    if (!(factor >= kSlowSettingsFactor)) return;
    const FrameQuantities q = deriveFrameQuantities(settings);
    const FrameWorkEstimate e = estimateFrameWork(q, width, height, requested);
    std::string why;
    if (e.marginPerPixel >= e.searchPerPixel) {
        why = "the repair margin is searched over " + windowText(e.marginWindow, width, height) +
              " around every pixel";
    } else {
        why = "the colour search covers " + windowText(e.searchWindow, width, height) + " per changed pixel";
    }
    if (e.level == EngineLevel::Reference && requested != EngineLevel::Reference)
        why += ", on the exact reference passes, which these radii need";
    std::fprintf(stderr, "zelquin: warning: these settings make a frame about %.0f times the work of the defaults (%s); "
                 "expect a slow run\n", factor, why.c_str());
}

}  // namespace zelquin::cli
