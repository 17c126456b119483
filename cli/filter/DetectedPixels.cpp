// The number of detected pixels of a frame, for the preview's message.

#include <atomic>

#include "filter/FrameFilter.h"
#include "ProcessFrame.h"

namespace zelquin::cli {

int64_t countDetectedPixels(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                            const FrameOptions& options) {
    if (sources.size() < 3) return 0;
    // With padding and blend radius 0.5 the repair reaches no farther than the detected
    // pixels themselves: they weigh 1 (distance 0 lies inside the padding), and every other
    // pixel finds nothing below the mask search's starting value of 1, which weighs 0. The
    // detection itself does not depend on the radii, so these weights are the mask.
    FilterSettings detection = settings;
    detection.paddingRadius = 0.5f;
    detection.blendRadius = 0.5f;
    detection.debugMode = int32_t(DebugView::None);
    const Frame& current = *sources[0];
    // repairWeightRows only reads the current frame.
    const FrameTriple frames{const_cast<uint8_t*>(current.pixels.data()), sources[1]->pixels.data(),
                             sources[2]->pixels.data(), current.pitch(), current.width, current.height};
    std::atomic<int64_t> detected{0};
    repairWeightRows(detection, frames, options, [&](int32_t, const float* weights) {
        int64_t row = 0;
        for (int32_t x = 0; x < current.width; ++x) row += weights[x] > 0.0f ? 1 : 0;
        detected.fetch_add(row, std::memory_order_relaxed);
    });
    return detected.load();
}

}  // namespace zelquin::cli
