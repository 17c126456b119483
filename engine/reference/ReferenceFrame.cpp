#include <omp.h>

#include <cstring>
#include <vector>

#include "ChangeMask.h"
#include "Passes.h"
#include "RowLoop.h"

namespace zelquin {

namespace {

void detectInRegion(uint8_t* mask, const FrameQuantities& q, const FrameTriple& frames,
                    const FrameOptions& options) {
    detectTransients(mask, q.thresholdSq, q.searchReach, frames);
    if (options.region != nullptr && options.regionMode != RegionMode::Everywhere) {
        forEachRow(frames.height, [&](int32_t y) {
            dropOutsideRegion(mask + maskIndex(0, y, frames.width), regionRowOf(options, y, frames.width),
                              options.regionMode, frames.width);
        });
    }
    if (options.detected != nullptr) std::memcpy(options.detected, mask, pixelCount(frames.width, frames.height));
}

}  // namespace

void processReferenceFrame(const FrameQuantities& q, const FrameTriple& frames,
                           const FrameOptions& options) {
    // Allocated before any pass writes, so an allocation failure leaves the frame as it
    // came. A negative width or height gives an empty mask and no pass touches a pixel.
    ChangeMask changeMask(frames.width, frames.height);
    detectInRegion(changeMask.data(), q, frames, options);

    if (q.debugMode == static_cast<int32_t>(DebugView::Outline)) {
        ChangeMask grownMask(frames.width, frames.height);
        growMask(grownMask.data(), changeMask.data(), q.reachSq, frames.width, frames.height);
        outlinePass(grownMask.data(), frames.currentView());
    } else {
        repairPass(changeMask.data(), q, frames);
    }
}

void referenceWeightRows(const FrameQuantities& q, const FrameTriple& frames,
                         const FrameOptions& options, const WeightRowSink& sink) {
    ChangeMask changeMask(frames.width, frames.height);
    detectInRegion(changeMask.data(), q, frames, options);
    const size_t width = size_t(frames.width > 0 ? frames.width : 0);
    std::vector<float> rows(width * size_t(omp_get_max_threads()));
    forEachRow(frames.height, [&](int32_t y) {
        float* weights = rows.data() + width * size_t(omp_get_thread_num());
        for (int32_t x = 0; x < frames.width; ++x) {
            const int32_t d = maskDistanceInReach(changeMask.data(), x, y, q.reachSq, frames.width,
                                                  frames.height);
            weights[x] = repairWeight(d, q.padSq, q.paddingRadius, q.blendRadius);
        }
        sink(y, weights);
    });
}

}  // namespace zelquin
