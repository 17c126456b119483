#pragma once

#include <vector>

#include "FrameQuantities.h"
#include "FrameView.h"
#include "MarginPlan.h"
#include "MaskDistanceRow.h"
#include "RepairWeight.h"
#include "RowKernels.h"

namespace zelquin::fast {

// Per team thread: one row's distances and the transform's scratch.
struct RowBuffers {
    std::vector<std::vector<int32_t>>* distances;
    std::vector<DistanceScratch>* scratch;
    std::vector<std::vector<float>>* weights;
};

// View 1: the detected pixels red; rows without one are not touched.
void paintDetected(const MarkedMask& marks, const FrameTriple& frames, const MarginKernels& kernels);

// Views 0 and 2 (and every view that acts as 0): the weight of each pixel from its exact
// distance, rows and pixels out of reach left as they are (view 0) or painted black
// (view 2), as weight 0 gives.
void repairNearMarks(const MarkedMask& marks, const MarginPlan& plan, const FrameQuantities& q,
                     const FrameTriple& frames, RowBuffers buffers, const MarginKernels& kernels);

// View 3: the grown mask from the exact distances (rows flagged in rowGrown; unflagged rows
// are empty and not written), then the ring around it.
void drawOutline(const MarkedMask& marks, const MarginPlan& plan, const FrameTriple& frames,
                 RowBuffers buffers, uint8_t* grown, uint8_t* rowGrown);

}  // namespace zelquin::fast
