#include "RowKernels.h"

#include <algorithm>

namespace zelquin::fast {

namespace {

void weightRowScalar(const int32_t* distance, int32_t width, const WeightTable& weightOf, float* weights) {
    // The marker is tested first, so kOutOfReach never reaches the weight lookup.
    for (int32_t x = 0; x < width; ++x) weights[x] = distance[x] == kOutOfReach ? 0.0f : weightOf(distance[x]);
}

void blendRowScalar(uint8_t* current, const uint8_t* previous, const uint8_t* next, const float* weights,
                    int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const float weight = weights[x];
        if (weight == 0.0f) continue;  // weight 0 writes every byte back unchanged
        uint8_t* c = current + 4 * x;
        const uint8_t* p = previous + 4 * x;
        const uint8_t* n = next + 4 * x;
        for (int channel = 0; channel < 3; ++channel) c[channel] = blendChannel(c[channel], p[channel], n[channel], weight);
    }
}

void greyRowScalar(uint8_t* row, const float* weights, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t grey = weightGrey(weights[x]);
        uint8_t* c = row + 4 * x;
        c[0] = grey;
        c[1] = grey;
        c[2] = grey;
    }
}

void paintMarkedRowScalar(uint8_t* row, const uint8_t* mask, int32_t width) {
    for (int32_t x = 0; x < width; ++x)
        if (mask[x] != 0) paintMark(row + 4 * x, mask[x]);
}

}  // namespace

// Keeps a reference to q, which must outlive the table.
WeightTable::WeightTable(const FrameQuantities& q, const MarginPlan& plan) : q_(q) {
    constexpr int32_t kLimit = 1 << 16;  // distances listed at the most
    // A maxDistance of 8 lists 9 entries, 0 to 8; one of 70000 lists 65536, and operator()
    // computes the larger distances.
    table_.resize(size_t(std::min(plan.maxDistance, kLimit - 1)) + 1);
    for (size_t d = 0; d < table_.size(); ++d)
        table_[d] = repairWeight(int32_t(d), q.padSq, q.paddingRadius, q.blendRadius);
}

MarginKernels scalarMarginKernels() {
    return {weightRowScalar, blendRowScalar, greyRowScalar, paintMarkedRowScalar};
}

}  // namespace zelquin::fast
