#include <algorithm>
#include <cstring>
#include <vector>

#include "ChangeMask.h"
#include "ObjectGrowth.h"
#include "Passes.h"
#include "RowLoop.h"

namespace zelquin {

namespace {

// The mask of the frame's size from the engine's buffer, grown where the frame is larger.
uint8_t* maskOfSize(std::vector<uint8_t>& bytes, const FrameTriple& frames) {
    const size_t size = pixelCount(frames.width, frames.height);
    // A larger buffer left by an earlier frame is kept, old bytes in its tail included; only the
    // first width * height bytes belong to this frame.
    if (bytes.size() < size) bytes.resize(size);
    return bytes.data();
}

// Detection, less what the region drops. Nothing for a frame without pixels.
uint8_t* detectInRegion(const FrameQuantities& q, const FrameTriple& frames, const FrameOptions& options,
                        ReferenceBuffers& buffers) {
    uint8_t* mask = maskOfSize(buffers.mask, frames);
    if (frames.width < 1 || frames.height < 1) return mask;
    if (options.marks != nullptr) {
        const size_t size = pixelCount(frames.width, frames.height);
        for (size_t i = 0; i < size; ++i) mask[i] = options.marks[i] != 0;
    } else {
        detectTransients(mask, q.thresholdSq, q.searchReach, frames);
    }
    if (options.region != nullptr && options.regionMode != RegionMode::Everywhere) {
        forEachRow(frames.height, [&](int32_t y) {
            dropOutsideRegion(mask + maskIndex(0, y, frames.width), regionRowOf(options, y, frames.width),
                              options.regionMode, frames.width);
        });
    }
    if (options.whole != nullptr)
        growObjects(GrowthMask{mask, nullptr, nullptr, frames.width, frames.height}, frames, options, q.thresholdSq,
                    buffers.growth);
    if (options.detected != nullptr) std::memcpy(options.detected, mask, pixelCount(frames.width, frames.height));
    return mask;
}

bool empty(const FrameTriple& frames) { return frames.width < 1 || frames.height < 1; }

}  // namespace

void processReferenceFrame(const FrameQuantities& q, const FrameTriple& frames,
                           const FrameOptions& options, ReferenceBuffers& buffers) {
    if (empty(frames)) return;
    // Both masks are grown before any pass writes, so an allocation failure leaves the
    // frame as it came.
    if (q.view == DebugView::Outline) maskOfSize(buffers.grown, frames);
    // Detection has to finish before the passes below, since they rewrite the current frame it
    // reads.
    const uint8_t* changeMask = detectInRegion(q, frames, options, buffers);
    if (q.view == DebugView::Outline) {
        uint8_t* grownMask = buffers.grown.data();
        growMask(grownMask, changeMask, q.reachSq, frames.width, frames.height);
        outlinePass(grownMask, frames.currentView());
    } else {
        repairPass(changeMask, q, frames);
    }
}

void referenceWeightRows(const FrameQuantities& q, const FrameTriple& frames, const FrameOptions& options,
                         const WeightRowSink& sink, ReferenceBuffers& buffers) {
    if (empty(frames)) return;
    const size_t width = size_t(frames.width);
    const size_t threads = size_t(rowLoopThreads());
    if (buffers.weights.size() < width * threads) buffers.weights.resize(width * threads);
    const uint8_t* changeMask = detectInRegion(q, frames, options, buffers);
    forEachRow(frames.height, [&](int32_t y, int32_t thread) {
        float* weights = buffers.weights.data() + width * size_t(thread);
        for (int32_t x = 0; x < frames.width; ++x) {
            const int32_t d = maskDistanceInReach(changeMask, x, y, q.reachSq, frames.width,
                                                  frames.height);
            weights[x] = repairWeight(d, q.padSq, q.paddingRadius, q.blendRadius);
        }
        sink(y, weights);
    });
}

int64_t referenceDetectedCount(const FrameQuantities& q, const FrameTriple& frames,
                               const FrameOptions& options, ReferenceBuffers& buffers, uint8_t* mask) {
    if (empty(frames)) return 0;
    const uint8_t* marked = detectInRegion(q, frames, options, buffers);
    const size_t size = pixelCount(frames.width, frames.height);
    int64_t count = 0;
    for (size_t i = 0; i < size; ++i) count += marked[i] != 0;
    if (mask != nullptr) std::copy(marked, marked + size, mask);
    return count;
}

}  // namespace zelquin
