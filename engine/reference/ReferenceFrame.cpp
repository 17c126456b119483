#include "ChangeMask.h"
#include "Passes.h"

namespace zelquin {

void processReferenceFrame(const FrameQuantities& q, const FrameTriple& frames) {
    // Allocated before any pass writes, so an allocation failure leaves the frame as it
    // came. A negative width or height gives an empty mask and no pass touches a pixel.
    ChangeMask changeMask(frames.width, frames.height);
    detectTransients(changeMask.data(), q.thresholdSq, q.searchReach, frames);

    if (q.debugMode == static_cast<int32_t>(DebugView::Outline)) {
        ChangeMask grownMask(frames.width, frames.height);
        growMask(grownMask.data(), changeMask.data(), q.reachSq, frames.width, frames.height);
        outlinePass(grownMask.data(), frames.currentView());
    } else {
        repairPass(changeMask.data(), q, frames);
    }
}

}  // namespace zelquin
