#include "FastFrame.h"

#include <cstring>
#include <vector>

#include "ColourPresence.h"
#include "DetectKernels.h"
#include "FastViews.h"
#include "MarginPlan.h"
#include "MaskDistanceRow.h"
#include "ObjectGrowth.h"
#include "RowLoop.h"
#include "WindowColourRange.h"
#include "WindowBounds.h"
#include "Workspace.h"

namespace zelquin::fast {

namespace {

// Colour windows from this half-size on are checked against the whole frame's colours
// first: a 65 x 65 window or more, where a colour that is nowhere in the frame would
// otherwise cost a full scan.
constexpr int32_t kPresenceReach = 32;

// Rows a thread goes without colour ranges after a row whose ranges could rule nothing out:
// noise seldom clears within a few rows, and a row's gathering costs about as much as
// scanning it, so the next rows are better off without (a wrong guess costs speed only).
constexpr int32_t kRangeRest = 15;

// Building the colour sets costs two passes and 4 MiB of bits: worth it for large windows
// over frames large enough for them.
bool usesPresence(const FrameQuantities& q, const FrameTriple& f) { return usesColourSets(q, f.width, f.height); }


// A colour search of the reference decided the fast way: the same clamped window, stopped
// at the first colour within the threshold (only whether one exists decides).
// The neighbour's colour sets (large windows) and the row's window colour ranges (rows that
// mostly changed) each answer first where they can; either may be absent.
struct ColourSearch {
    const DetectKernels& kernels;
    int32_t reach, thresholdSq, width, height;
    ptrdiff_t pitch;
    bool wholeFrame;       // every window is the whole frame
    int32_t channelReach;  // the most a channel may differ from a colour within the threshold

    bool found(const uint8_t* frame, const ColourPresence* presence, const WindowColourRange* range,
               int32_t x, int32_t y, const uint8_t* colour) const {
        const WindowBounds w = clampedWindow(x, y, reach, width, height);
        if (w.y0 > w.y1 || w.x0 > w.x1) return false;
        if (range != nullptr && range->rulesOut(colour, w.x0, w.x1, channelReach)) return false;
        if (presence != nullptr) {
            const bool anywhere = presence->anyWithin(colour, thresholdSq);
            if (wholeFrame || !anywhere) return anywhere;
        }
        return kernels.windowHas(frame, pitch, w.x0, w.x1, w.y0, w.y1, y, colour, thresholdSq);
    }
};

// Keeps the detected columns that the region leaves (all of them without a region row).
int32_t keepInRegion(int32_t* columns, int32_t count, const uint8_t* regionRow, RegionMode mode) {
    if (regionRow == nullptr) return count;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (regionKeeps(regionRow[columns[i]], mode)) columns[kept++] = columns[i];
    return kept;
}

// Row y of the mask from its marked columns, less what the region drops, and (without
// whole objects, whose growth writes it later) of the caller's detection.
void writeMaskRow(const FrameOptions& options, int32_t y, int32_t width, int32_t* columns, int32_t marked,
                  Workspace& ws) {
    marked = keepInRegion(columns, marked, regionRowOf(options, y, width), options.regionMode);
    ws.rowMarked[y] = marked > 0;
    if (uint8_t* detected = options.whole == nullptr ? detectedRowOf(options, y, width) : nullptr) {
        std::memset(detected, 0, size_t(width));
        for (int32_t i = 0; i < marked; ++i) detected[columns[i]] = 1;
    }
    if (marked == 0) return;  // the mask row stays unwritten: rowMarked says it is empty
    uint8_t* maskRow = ws.mask.data() + size_t(y) * size_t(width);
    std::memset(maskRow, 0, size_t(width));
    for (int32_t i = 0; i < marked; ++i) maskRow[columns[i]] = 1;
}

// Row y from the caller's marks in place of the detection.
void markedRow(const FrameOptions& options, int32_t y, int32_t width, int32_t* columns, Workspace& ws) {
    const uint8_t* marks = options.marks + size_t(y) * size_t(width);
    int32_t marked = 0;
    for (int32_t x = 0; x < width; ++x)
        if (marks[x] != 0) columns[marked++] = x;
    writeMaskRow(options, y, width, columns, marked, ws);
}

void detect(const FrameQuantities& q, const FrameTriple& f, const FrameOptions& options,
            const DetectKernels& kernels, Workspace& ws) {
    const int32_t width = f.width;
    uint8_t* rowMarked = ws.rowMarked.data();
    // From the search's cap on, the reference finds every colour present and marks nothing.
    if (q.thresholdSq >= kColourSearchCap && options.marks == nullptr) {
        std::memset(rowMarked, 0, size_t(f.height));
        if (options.detected != nullptr) std::memset(options.detected, 0, size_t(width) * size_t(f.height));
        if (options.whole != nullptr)  // nothing to grow: the counts say so
            growObjects(GrowthMask{ws.mask.data(), rowMarked, nullptr, width, f.height}, f, options, q.thresholdSq,
                        ws.growth);
        return;
    }
    const bool usePresence = options.marks == nullptr && usesPresence(q, f);
    if (usePresence) {
        ws.previousColours.build(f.previous, f.pitch, f.width, f.height);
        ws.nextColours.build(f.next, f.pitch, f.width, f.height);
    }
    const ColourSearch search{kernels,
                              q.searchReach,
                              q.thresholdSq,
                              f.width,
                              f.height,
                              f.pitch,
                              windowCoversFrame(q.searchReach, f.width, f.height),
                              channelReachOf(q.thresholdSq)};
    const ColourPresence* previousColours = usePresence ? &ws.previousColours : nullptr;
    const ColourPresence* nextColours = usePresence ? &ws.nextColours : nullptr;

    // The colour ranges pay where more than a quarter of a row changed and the windows are
    // of moderate width (wider ones are the colour sets' job).
    const bool rangesUsable = q.searchReach >= 1 && q.searchReach < kPresenceReach;
    std::fill(ws.rangeRest.begin(), ws.rangeRest.end(), 0);
    forEachRowShared(f.height, [&](int32_t y, int32_t thread) {
        int32_t* columns = ws.columns[thread].data();
        const uint8_t* current = pixelAt(static_cast<const uint8_t*>(f.current), f.pitch, 0, y);
        if (options.marks != nullptr) {
            markedRow(options, y, width, columns, ws);
            return;
        }
        const int32_t changed = kernels.changedColumns(
            current, pixelAt(f.previous, f.pitch, 0, y), width, q.thresholdSq, columns);
        ws.rowChanged[y] = changed > 0;
        const WindowBounds rows = clampedWindow(0, y, q.searchReach, width, f.height);
        bool useRanges = rangesUsable && changed * 4 > width && rows.y0 <= rows.y1;
        // Where a row's ranges could rule nothing out (noise fills them), the thread's next
        // rows go without them for a while: gathering them would only cost.
        int32_t& rest = ws.rangeRest[thread];
        if (useRanges && rest > 0) {
            --rest;
            useRanges = false;
        }
        if (useRanges) {
            ws.previousRange[thread].gather(f.previous, f.pitch, width, rows.y0, rows.y1);
            ws.nextRange[thread].gather(f.next, f.pitch, width, rows.y0, rows.y1);
            if (!ws.previousRange[thread].canRuleOut(search.channelReach) &&
                !ws.nextRange[thread].canRuleOut(search.channelReach)) {
                rest = kRangeRest;
                useRanges = false;
            }
        }
        const WindowColourRange* previousRange = useRanges ? &ws.previousRange[thread] : nullptr;
        const WindowColourRange* nextRange = useRanges ? &ws.nextRange[thread] : nullptr;
        int32_t marked = 0;
        for (int32_t i = 0; i < changed; ++i) {
            const int32_t x = columns[i];
            const uint8_t* colour = current + 4 * x;
            if (search.found(f.previous, previousColours, previousRange, x, y, colour)) continue;
            if (search.found(f.next, nextColours, nextRange, x, y, colour)) continue;
            columns[marked++] = x;
        }
        writeMaskRow(options, y, width, columns, marked, ws);
    });
    if (options.whole == nullptr) return;
    // Handed marks skip the first test, so every row may hold departures.
    const uint8_t* rowChanged = options.marks == nullptr ? ws.rowChanged.data() : nullptr;
    growObjects(GrowthMask{ws.mask.data(), rowMarked, rowChanged, width, f.height}, f, options, q.thresholdSq,
                ws.growth);
    if (options.detected == nullptr) return;
    forEachRowShared(f.height, [&](int32_t y) {
        uint8_t* detected = detectedRowOf(options, y, width);
        if (rowMarked[y] == 0) std::memset(detected, 0, size_t(width));
        else std::memcpy(detected, ws.mask.data() + size_t(y) * size_t(width), size_t(width));
    });
}

MarkedMask listMarkedRows(const FrameTriple& f, Workspace& ws) {
    ws.markedRows.clear();
    for (int32_t y = 0; y < f.height; ++y)
        if (ws.rowMarked[y] != 0) ws.markedRows.push_back(y);
    return {ws.mask.data(), ws.rowMarked.data(), ws.markedRows.data(),
            int32_t(ws.markedRows.size()), f.width, f.height};
}

}  // namespace

bool fastFrameHandles(const FrameQuantities& q, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return true;  // nothing to touch
    if (q.view == DebugView::DetectedPixels) return true;
    return planMargin(q, width, height).exact;
}

bool usesColourSets(const FrameQuantities& q, int32_t width, int32_t height) {
    return q.searchReach >= kPresenceReach && int64_t{width} * height >= 65536;
}

void processFastFrame(const FrameQuantities& q, const FrameTriple& f, const KernelTable& kernels,
                      Workspace& ws, const FrameOptions& options) {
    if (f.width < 1 || f.height < 1) return;
    const bool outline = q.view == DebugView::Outline;
    ws.reserve(f, rowLoopThreads(), usesPresence(q, f), outline);

    detect(q, f, options, kernels.detect, ws);
    const MarkedMask marks = listMarkedRows(f, ws);

    if (q.view == DebugView::DetectedPixels) {
        paintDetected(marks, f, kernels.margin);
        return;
    }
    const MarginPlan plan = planMargin(q, f.width, f.height);
    RowBuffers buffers{&ws.distances, &ws.scratch, &ws.weights};
    if (outline) {
        drawOutline(marks, plan, f, buffers, ws.grown.data(), ws.rowGrown.data());
    } else {
        repairNearMarks(marks, plan, q, f, buffers, kernels.margin);
    }
}

void fastWeightRows(const FrameQuantities& q, const FrameTriple& f, const KernelTable& kernels,
                    Workspace& ws, const FrameOptions& options, const WeightRowSink& sink) {
    if (f.width < 1 || f.height < 1) return;
    ws.reserve(f, rowLoopThreads(), usesPresence(q, f), false);
    detect(q, f, options, kernels.detect, ws);
    const MarkedMask marks = listMarkedRows(f, ws);
    const MarginPlan plan = planMargin(q, f.width, f.height);
    const WeightTable weightOf(q, plan);
    forEachRowShared(f.height, [&](int32_t y, int32_t thread) {
        int32_t* distance = ws.distances[thread].data();
        if (!rowDistances(marks, y, plan.radius, plan.maxDistance, ws.scratch[thread], distance)) return;
        float* weights = ws.weights[thread].data();
        kernels.margin.weightRow(distance, f.width, weightOf, weights);
        bool any = false;
        for (int32_t x = 0; x < f.width && !any; ++x) any = weights[x] != 0.0f;
        if (any) sink(y, weights);
    });
}

int64_t fastDetectedCount(const FrameQuantities& q, const FrameTriple& f, const KernelTable& kernels,
                          Workspace& ws, const FrameOptions& options, uint8_t* mask) {
    if (f.width < 1 || f.height < 1) return 0;
    ws.reserve(f, rowLoopThreads(), usesPresence(q, f), false);
    detect(q, f, options, kernels.detect, ws);
    const MarkedMask marks = listMarkedRows(f, ws);
    const size_t width = size_t(f.width);
    if (mask != nullptr) std::memset(mask, 0, width * size_t(f.height));
    int64_t count = 0;
    for (int32_t i = 0; i < marks.markedRowCount; ++i) {
        const size_t offset = size_t(marks.markedRows[i]) * width;
        for (size_t x = 0; x < width; ++x) count += marks.mask[offset + x] != 0;
        if (mask != nullptr) std::memcpy(mask + offset, marks.mask + offset, width);
    }
    return count;
}

}  // namespace zelquin::fast
