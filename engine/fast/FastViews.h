#pragma once

#include <vector>

#include "FrameQuantities.h"
#include "FrameView.h"
#include "MarginPlan.h"
#include "MaskDistanceRow.h"
#include "RepairWeight.h"

namespace zelquin::fast {

// The repair weight of a squared distance up to the plan's maxDistance, listed once per frame
// where there are few enough distances, else computed.
class WeightTable {
public:
    WeightTable(const FrameQuantities& q, const MarginPlan& plan);
    float operator()(int32_t d) const {
        return d < int32_t(table_.size()) ? table_[size_t(d)]
                                          : repairWeight(d, q_.padSq, q_.paddingRadius, q_.blendRadius);
    }

private:
    const FrameQuantities& q_;
    std::vector<float> table_;
};

// Per team thread: one row's distances and the transform's scratch.
struct RowBuffers {
    std::vector<std::vector<int32_t>>* distances;
    std::vector<DistanceScratch>* scratch;
};

// View 1: the detected pixels red; rows without one are not touched.
void paintDetected(const MarkedMask& marks, const FrameTriple& frames);

// Views 0 and 2 (and every view that acts as 0): the weight of each pixel from its exact
// distance, rows and pixels out of reach left as they are (view 0) or painted black
// (view 2), as weight 0 gives.
void repairNearMarks(const MarkedMask& marks, const MarginPlan& plan, const FrameQuantities& q,
                     const FrameTriple& frames, RowBuffers buffers);

// View 3: the grown mask from the exact distances (rows flagged in rowGrown; unflagged rows
// are empty and not written), then the ring around it.
void drawOutline(const MarkedMask& marks, const MarginPlan& plan, const FrameTriple& frames,
                 RowBuffers buffers, uint8_t* grown, uint8_t* rowGrown);

}  // namespace zelquin::fast
