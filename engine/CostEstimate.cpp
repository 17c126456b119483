#include "CostEstimate.h"

#include <algorithm>
#include <cmath>

#include "Dispatch.h"
#include "FastFrame.h"
#include "MarginPlan.h"
#include "WindowBounds.h"

namespace zelquin {

namespace {

// Shares of the frame's pixels the estimate assumes (see FrameWorkEstimate).
constexpr double kChangedShare = 0.05;     // differ from the previous frame at their place
constexpr double kTransientShare = 0.002;  // found in neither neighbour: a full search each
constexpr double kFoundNearby = 25;        // reads until a changed pixel's colour turns up
// Where the fast passes ask the frame's colour table first (fast::usesColourSets) and the
// window is the whole frame it answers alone, else it spares most transient searches.
constexpr double kPresenceLookup = 100;
constexpr double kPresentElsewhereShare = 0.05;
// A read of the reference's margin search is a byte test in a tight loop: cheaper than a
// colour comparison.
constexpr double kMaskReadCost = 0.1;
constexpr double kMarkedRowShare = 0.01;  // rows holding a detected pixel

// Pixels of the square window of half-size `reach` around a pixel, clamped to the frame.
int64_t windowPixels(double reach, int32_t width, int32_t height) {
    if (!(reach >= 0)) return 0;  // negative or NaN: empty
    const double side = 2 * std::min(reach, 1e9) + 1;
    return int64_t(std::min<double>(side, width)) * int64_t(std::min<double>(side, height));
}

}  // namespace

FrameWorkEstimate estimateFrameWork(const FrameQuantities& q, int32_t width, int32_t height,
                                    EngineLevel requested) {
    FrameWorkEstimate e;
    e.level = levelFor(q, width, height, requested);
    if (width < 1 || height < 1) return e;
    const bool reference = e.level == EngineLevel::Reference;
    const bool marginNeeded = q.view != DebugView::DetectedPixels;
    e.searchWindow = windowPixels(q.searchReach, width, height);

    // Colour search: both neighbours. The reference scans the whole window for every
    // changed pixel; the fast passes stop at the first colour within the threshold.
    if (reference) {
        e.searchPerPixel = kChangedShare * 2 * double(e.searchWindow);
    } else if (q.thresholdSq < kColourSearchCap) {
        double transientReads = double(e.searchWindow);
        if (fast::usesColourSets(q, width, height)) {
            transientReads = windowCoversFrame(q.searchReach, width, height)
                                 ? kPresenceLookup
                                 : kPresenceLookup + kPresentElsewhereShare * transientReads;
        }
        e.searchPerPixel = kChangedShare * 2 * std::min(kFoundNearby, double(e.searchWindow)) +
                           kTransientShare * 2 * transientReads;
    }

    // Margin: the reference searches a window of half-size ceil(reachSq) around every
    // pixel; the fast passes run an exact distance transform over the rows within reach.
    if (marginNeeded) {
        if (reference) {
            e.marginWindow = windowPixels(std::ceil(double(q.reachSq)), width, height);
            e.marginPerPixel = kMaskReadCost * double(e.marginWindow);
        } else {
            const fast::MarginPlan plan = fast::planMargin(q, width, height);
            const double rows = std::min<double>(2.0 * plan.radius + 1, height);
            e.marginPerPixel = 2 + kMarkedRowShare * rows;
        }
    }
    e.perPixel = 1 + e.searchPerPixel + e.marginPerPixel;
    return e;
}

double relativeFrameWork(const FilterSettings& settings, int32_t width, int32_t height,
                         EngineLevel requested) {
    const FrameWorkEstimate chosen =
        estimateFrameWork(deriveFrameQuantities(settings), width, height, requested);
    const FrameWorkEstimate defaults =
        estimateFrameWork(deriveFrameQuantities(FilterSettings{}), width, height, requested);
    return defaults.perPixel > 0 ? chosen.perPixel / defaults.perPixel : 1.0;
}

}  // namespace zelquin
