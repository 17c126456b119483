#include "FastViews.h"

#include <algorithm>
#include <cstring>

#include "RepairWeight.h"
#include "RowLoop.h"

namespace zelquin::fast {

namespace {

// The fourth byte of each pixel keeps its value.
void blackRow(uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t* c = row + 4 * x;
        c[0] = 0;
        c[1] = 0;
        c[2] = 0;
    }
}

}  // namespace

void paintDetected(const MarkedMask& marks, const FrameTriple& f, const MarginKernels& kernels) {
    forEachRowShared(f.height, [&](int32_t y) {
        // The detection leaves the mask of an unmarked row unwritten, so its bytes must not be
        // read.
        if (marks.rowMarked[y] == 0) return;
        kernels.paintMarkedRow(pixelAt(f.current, f.pitch, 0, y), marks.mask + size_t(y) * size_t(f.width), f.width);
    });
}

void repairNearMarks(const MarkedMask& marks, const MarginPlan& plan, const FrameQuantities& q,
                     const FrameTriple& f, RowBuffers buffers, const MarginKernels& kernels) {
    const bool showWeight = q.view == DebugView::ChangeAlpha;
    const WeightTable weightOf(q, plan);
    forEachRowShared(f.height, [&](int32_t y, int32_t thread) {
        int32_t* distance = (*buffers.distances)[thread].data();
        uint8_t* row = pixelAt(f.current, f.pitch, 0, y);
        const bool near = rowDistances(marks, y, plan.radius, plan.maxDistance,
                                       (*buffers.scratch)[thread], distance);
        if (!near) {
            if (showWeight) blackRow(row, f.width);
            return;
        }
        float* weights = (*buffers.weights)[thread].data();
        kernels.weightRow(distance, f.width, weightOf, weights);
        if (showWeight) {
            kernels.greyRow(row, weights, f.width);
            return;
        }
        kernels.blendRow(row, pixelAt(f.previous, f.pitch, 0, y), pixelAt(f.next, f.pitch, 0, y), weights, f.width);
    });
}

void drawOutline(const MarkedMask& marks, const MarginPlan& plan, const FrameTriple& f,
                 RowBuffers buffers, uint8_t* grown, uint8_t* rowGrown) {
    const int32_t width = f.width, height = f.height;
    forEachRowShared(height, [&](int32_t y, int32_t thread) {
        int32_t* distance = (*buffers.distances)[thread].data();
        rowGrown[y] = rowDistances(marks, y, plan.radius, plan.maxDistance,
                                   (*buffers.scratch)[thread], distance);
        if (rowGrown[y] == 0) return;
        uint8_t* g = grown + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) g[x] = distance[x] != kOutOfReach;
    });
    forEachRowShared(height, [&](int32_t y) {
        const int32_t y0 = std::max(y - 1, 0);
        const int32_t y1 = std::min(y + 1, height - 1);
        bool any = false;
        for (int32_t yy = y0; yy <= y1; ++yy) any = any || rowGrown[yy] != 0;
        if (!any) return;
        const uint8_t* rowsAround[3] = {nullptr, nullptr, nullptr};
        for (int32_t yy = y0; yy <= y1; ++yy)
            if (rowGrown[yy] != 0) rowsAround[yy - y + 1] = grown + size_t(yy) * size_t(width);
        const uint8_t* self = rowsAround[1];
        uint8_t* row = pixelAt(f.current, f.pitch, 0, y);
        for (int32_t x = 0; x < width; ++x) {
            if (self != nullptr && self[x] != 0) continue;
            const int32_t x0 = std::max(x - 1, 0);
            const int32_t x1 = std::min(x + 1, width - 1);
            bool touches = false;
            for (const uint8_t* r : rowsAround) {
                if (r == nullptr) continue;
                for (int32_t xx = x0; xx <= x1 && !touches; ++xx) touches = r[xx] != 0;
            }
            if (touches) paintMarked(row + 4 * x);
        }
    });
}

}  // namespace zelquin::fast
