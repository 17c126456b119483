#include "filter/SettingWarnings.h"

#include <cmath>
#include <cstdio>

#include "CostEstimate.h"
#include "FrameQuantities.h"

namespace zelquin::cli {

namespace {

std::string number(double value) {
    // Eight significant digits tell values near the 7.2451797 limit apart, and %g drops trailing
    // zeros: 2.5 prints as 2.5.
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", value);
    return text;
}

// A threshold whose square reaches the search's cap (kColourSearchCap) finds every colour
// "present" (from 7.2451797 percent on).
void thresholdWarnings(float threshold, std::vector<std::string>& out) {
    const std::string given = "--threshold " + number(threshold);
    const int32_t squared = thresholdSquared(threshold);
    // Tested before the sign: a large negative threshold reaches the cap too, and this one line
    // covers both facts, so the return keeps a second warning from following.
    if (squared >= kColourSearchCap) {
        out.push_back(given + " marks nothing: from 7.2451797 percent on every colour counts as found" +
                      (threshold < 0.0f ? " (the sign is ignored)" : "") +
                      "; a higher threshold marks fewer pixels, try values up to 7.2");
        return;
    }
    if (squared == 0)
        out.push_back(given + " acts as 0: only a pixel's exact colour counts as found, so every slight "
                              "change (noise, compression) is marked; useful values start at about 2");
    else if (threshold < 0.0f)
        out.push_back(given + " acts as " + number(-threshold) + ": the sign is ignored");
}

std::string windowText(int64_t pixels, int32_t width, int32_t height) {
    if (pixels >= int64_t(width) * height) return "the whole frame";
    // The count is an area, shown as a square of about that size: 441 pixels become 21x21, and so
    // do 450.
    const int64_t side = int64_t(std::sqrt(double(pixels)) + 0.5);
    return std::to_string(side) + "x" + std::to_string(side) + " pixels";
}

}  // namespace

std::vector<std::string> settingWarnings(const FilterSettings& settings) {
    std::vector<std::string> out;
    thresholdWarnings(settings.threshold, out);
    if (searchReachOf(settings.searchRadius) < 0)
        out.push_back("--search-radius " + number(settings.searchRadius) +
                      " searches nothing: every pixel that differs from the previous frame at its place "
                      "by more than the threshold is marked");
    return out;
}

std::optional<std::string> slowSettingsWarning(const FilterSettings& settings, int32_t width, int32_t height) {
    const EngineLevel requested = configuredEngineLevel();
    const double factor = relativeFrameWork(settings, width, height, requested);
    // Written as a negated >= so that a NaN factor gives no warning either; a factor of exactly 30
    // does warn.
    if (!(factor >= kSlowSettingsFactor)) return std::nullopt;
    const FrameQuantities q = deriveFrameQuantities(settings);
    const FrameWorkEstimate e = estimateFrameWork(q, width, height, requested);
    std::string why;
    // Only the costlier of the two searches is named; a tie names the margin.
    if (e.marginPerPixel >= e.searchPerPixel) {
        why = "the repair margin is searched over " + windowText(e.marginWindow, width, height) +
              " around every pixel";
    } else {
        why = "the colour search covers " + windowText(e.searchWindow, width, height) + " per changed pixel";
    }
    // Added only when the estimate left the requested level: where Reference was configured, the
    // radii are not what brought it about.
    if (e.level == EngineLevel::Reference && requested != EngineLevel::Reference)
        why += ", on the exact reference passes, which these radii need";
    char factorText[32];
    std::snprintf(factorText, sizeof factorText, "%.0f", factor);
    return std::string("these settings make a frame about ") + factorText + " times the work of the defaults (" + why +
           "); expect a slow run";
}

}  // namespace zelquin::cli
