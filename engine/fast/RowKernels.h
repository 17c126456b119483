#pragma once

#include <cstdint>
#include <vector>

#include "FrameQuantities.h"
#include "MarginPlan.h"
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

// The row kernels of the margin and the views, one table per level like the detection's:
// the portable ones, which a CPU-specific init may override. Every kernel gives the same
// bytes at every level. Pixels are B, G, R, X; the fourth byte is never read or written.
struct MarginKernels {
    // weights[x] = the weight of distance[x] (0 where it is kOutOfReach), x in 0 .. width.
    void (*weightRow)(const int32_t* distance, int32_t width, const WeightTable& weightOf, float* weights);
    // Blends every pixel of non-zero weight toward the mean of its neighbours (blendChannel);
    // pixels of weight 0 are not written.
    void (*blendRow)(uint8_t* current, const uint8_t* previous, const uint8_t* next, const float* weights,
                     int32_t width);
    // The weight view: every pixel the grey of its weight (weightGrey).
    void (*greyRow)(uint8_t* row, const float* weights, int32_t width);
    // The detected-pixels view: every pixel whose mask byte is set gets the marked colour.
    void (*paintMarkedRow)(uint8_t* row, const uint8_t* mask, int32_t width);
};

// The portable kernels.
MarginKernels scalarMarginKernels();

}  // namespace zelquin::fast
