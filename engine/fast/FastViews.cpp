#include "FastViews.h"

#include <omp.h>

#include <algorithm>
#include <cstring>

#include "RepairWeight.h"
#include "RowLoop.h"

namespace zelquin::fast {

namespace {

void blackRow(uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t* c = row + 4 * x;
        c[0] = 0;
        c[1] = 0;
        c[2] = 0;
    }
}

}  // namespace

WeightTable::WeightTable(const FrameQuantities& q, const MarginPlan& plan) : q_(q) {
    constexpr int32_t kLimit = 1 << 16;  // distances listed at the most
    table_.resize(size_t(std::min(plan.maxDistance, kLimit - 1)) + 1);
    for (size_t d = 0; d < table_.size(); ++d)
        table_[d] = repairWeight(int32_t(d), q.padSq, q.paddingRadius, q.blendRadius);
}

void paintDetected(const MarkedMask& marks, const FrameTriple& f) {
    forEachRowShared(f.height, [&](int32_t y) {
        if (marks.rowMarked[y] == 0) return;
        const uint8_t* m = marks.mask + size_t(y) * size_t(f.width);
        uint8_t* row = pixelAt(f.current, f.pitch, 0, y);
        for (int32_t x = 0; x < f.width; ++x)
            if (m[x] != 0) paintMarked(row + 4 * x);
    });
}

void repairNearMarks(const MarkedMask& marks, const MarginPlan& plan, const FrameQuantities& q,
                     const FrameTriple& f, RowBuffers buffers) {
    const bool showWeight = q.view == DebugView::ChangeAlpha;
    const WeightTable weightOf(q, plan);
    forEachRowShared(f.height, [&](int32_t y) {
        const int thread = omp_get_thread_num();
        int32_t* distance = (*buffers.distances)[thread].data();
        uint8_t* row = pixelAt(f.current, f.pitch, 0, y);
        const bool near = rowDistances(marks, y, plan.radius, plan.maxDistance,
                                       (*buffers.scratch)[thread], distance);
        if (!near) {
            if (showWeight) blackRow(row, f.width);
            return;
        }
        if (showWeight) {
            for (int32_t x = 0; x < f.width; ++x) {
                const float weight = distance[x] == kOutOfReach ? 0.0f : weightOf(distance[x]);
                const uint8_t grey = weightGrey(weight);
                uint8_t* c = row + 4 * x;
                c[0] = grey;
                c[1] = grey;
                c[2] = grey;
            }
            return;
        }
        const uint8_t* previous = pixelAt(f.previous, f.pitch, 0, y);
        const uint8_t* next = pixelAt(f.next, f.pitch, 0, y);
        for (int32_t x = 0; x < f.width; ++x) {
            if (distance[x] == kOutOfReach) continue;
            const float weight = weightOf(distance[x]);
            if (weight == 0.0f) continue;  // weight 0 writes every byte back unchanged
            uint8_t* c = row + 4 * x;
            const uint8_t* p = previous + 4 * x;
            const uint8_t* n = next + 4 * x;
            for (int channel = 0; channel < 3; ++channel)
                c[channel] = blendChannel(c[channel], p[channel], n[channel], weight);
        }
    });
}

void drawOutline(const MarkedMask& marks, const MarginPlan& plan, const FrameTriple& f,
                 RowBuffers buffers, uint8_t* grown, uint8_t* rowGrown) {
    const int32_t width = f.width, height = f.height;
    forEachRowShared(height, [&](int32_t y) {
        const int thread = omp_get_thread_num();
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
