#include "ProcessFrame.h"

#include <omp.h>

#include "ChangeMask.h"
#include "FrameQuantities.h"
#include "Passes.h"
#include "ThreadCount.h"

namespace zelquin {

void processFrame(const FilterSettings& settings, uint8_t* current, const uint8_t* previous,
                  const uint8_t* next, ptrdiff_t pitch, int32_t width, int32_t height) {
    // The settings are read here only; every later choice uses these values.
    const FrameQuantities q = deriveFrameQuantities(settings);

    omp_set_num_threads(engineThreadCount());

    // Allocated before any pass writes, so an allocation failure leaves the frame as it
    // came. A negative width or height gives an empty mask and no pass touches a pixel.
    ChangeMask changeMask(width, height);
    detectTransients(changeMask.data(), q.thresholdSq, q.searchReach, current, previous, next,
                     pitch, width, height);

    if (q.debugMode == static_cast<int32_t>(DebugView::Outline)) {
        ChangeMask grownMask(width, height);
        growMask(grownMask.data(), changeMask.data(), q.reachSq, width, height);
        outlinePass(grownMask.data(), current, pitch, width, height);
    } else {
        repairPass(changeMask.data(), q.debugMode, q.padSq, q.reachSq, current, previous, next,
                   pitch, width, height, settings);
    }
}

}  // namespace zelquin
