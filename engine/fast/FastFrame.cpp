#include "FastFrame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ColourPresence.h"
#include "DetectKernels.h"
#include "FrameBand.h"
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

    // frame: the neighbour's row frameFirst (its rows from there on at the search's pitch).
    bool found(const uint8_t* frame, int32_t frameFirst, const ColourPresence* presence,
               const WindowColourRange* range, int32_t x, int32_t y, const uint8_t* colour) const {
        const WindowBounds w = clampedWindow(x, y, reach, width, height);
        if (w.y0 > w.y1 || w.x0 > w.x1) return false;
        if (range != nullptr && range->rulesOut(colour, w.x0, w.x1, channelReach)) return false;
        if (presence != nullptr) {
            const bool anywhere = presence->anyWithin(colour, thresholdSq);
            if (wholeFrame || !anywhere) return anywhere;
        }
        // The window's rows counted from its top row, where the band may start.
        return kernels.windowHas(frame + ptrdiff_t(w.y0 - frameFirst) * pitch, pitch, w.x0, w.x1, 0, w.y1 - w.y0,
                                 y - w.y0, colour, thresholdSq);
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

// The rows the search windows of rows first .. end - 1 reach: the neighbours' rows a band
// of them needs.
WindowBounds neighbourRowsOf(const FrameQuantities& q, int32_t first, int32_t end, int32_t height) {
    const WindowBounds top = clampedWindow(0, first, q.searchReach, 1, height);
    const WindowBounds bottom = clampedWindow(0, end - 1, q.searchReach, 1, height);
    return {0, 0, std::min(top.y0, first), std::max(bottom.y1, end - 1)};
}

// The detection's row pass: each row's changed pixels, searched for in the neighbours'
// windows, into the mask (with the region and the caller's marks and detection).
class RowDetection {
public:
    RowDetection(const FrameQuantities& q, const FrameTriple& f, const FrameOptions& options,
                 const DetectKernels& kernels, Workspace& ws, bool usePresence)
        : q_(q), f_(f), options_(options), kernels_(kernels), ws_(ws),
          search_{kernels, q.searchReach, q.thresholdSq, f.width, f.height, f.pitch,
                  windowCoversFrame(q.searchReach, f.width, f.height), channelReachOf(q.thresholdSq)},
          previousColours_(usePresence ? &ws.previousColours : nullptr),
          nextColours_(usePresence ? &ws.nextColours : nullptr),
          // The colour ranges pay where more than a quarter of a row changed and the windows
          // are of moderate width (wider ones are the colour sets' job).
          rangesUsable_(q.searchReach >= 1 && q.searchReach < kPresenceReach) {
        std::fill(ws.rangeRest.begin(), ws.rangeRest.end(), 0);
    }

    // Rows first .. end - 1, their pixels read from `band` (at the search's pitch).
    void run(const FrameBand& band, int32_t first, int32_t end) {
        forEachRowShared(end - first, [&](int32_t i, int32_t thread) { row(band, first + i, thread); });
    }

private:
    void row(const FrameBand& band, int32_t y, int32_t thread) {
        const int32_t width = f_.width;
        int32_t* columns = ws_.columns[thread].data();
        if (options_.marks != nullptr) {
            markedRow(options_, y, width, columns, ws_);
            // The growth's departure search skips the rows where nothing changed.
            if (options_.whole != nullptr)
                ws_.rowChanged[y] = kernels_.changedColumns(band.currentRow(y), band.previousRow(y), width,
                                                            q_.thresholdSq, columns) > 0;
            return;
        }
        const uint8_t* current = band.currentRow(y);
        const int32_t changed = kernels_.changedColumns(current, band.previousRow(y), width, q_.thresholdSq, columns);
        ws_.rowChanged[y] = changed > 0;
        const WindowBounds rows = clampedWindow(0, y, q_.searchReach, width, f_.height);
        bool useRanges = rangesUsable_ && changed * 4 > width && rows.y0 <= rows.y1;
        // Where a row's ranges could rule nothing out (noise fills them), the thread's next
        // rows go without them for a while: gathering them would only cost.
        int32_t& rest = ws_.rangeRest[thread];
        if (useRanges && rest > 0) {
            --rest;
            useRanges = false;
        }
        if (useRanges) {
            ws_.previousRange[thread].gather(band.previousRow(rows.y0), band.pitch, width, 0, rows.y1 - rows.y0);
            ws_.nextRange[thread].gather(band.nextRow(rows.y0), band.pitch, width, 0, rows.y1 - rows.y0);
            if (!ws_.previousRange[thread].canRuleOut(search_.channelReach) &&
                !ws_.nextRange[thread].canRuleOut(search_.channelReach)) {
                rest = kRangeRest;
                useRanges = false;
            }
        }
        const WindowColourRange* previousRange = useRanges ? &ws_.previousRange[thread] : nullptr;
        const WindowColourRange* nextRange = useRanges ? &ws_.nextRange[thread] : nullptr;
        int32_t marked = 0;
        for (int32_t i = 0; i < changed; ++i) {
            const int32_t x = columns[i];
            const uint8_t* colour = current + 4 * x;
            if (search_.found(band.previous, band.neighbourFirst, previousColours_, previousRange, x, y, colour))
                continue;
            if (search_.found(band.next, band.neighbourFirst, nextColours_, nextRange, x, y, colour)) continue;
            columns[marked++] = x;
        }
        writeMaskRow(options_, y, width, columns, marked, ws_);
    }

    const FrameQuantities& q_;
    const FrameTriple& f_;
    const FrameOptions& options_;
    const DetectKernels& kernels_;
    Workspace& ws_;
    const ColourSearch search_;
    const ColourPresence* previousColours_;
    const ColourPresence* nextColours_;
    const bool rangesUsable_;
};

// From the search's cap on, the reference finds every colour present and marks nothing:
// true when that decides the frame (no caller's marks), its rows then marked empty.
bool marksNothing(const FrameQuantities& q, const FrameTriple& f, const FrameOptions& options, Workspace& ws) {
    if (q.thresholdSq < kColourSearchCap || options.marks != nullptr) return false;
    std::memset(ws.rowMarked.data(), 0, size_t(f.height));
    if (options.detected != nullptr) std::memset(options.detected, 0, size_t(f.width) * size_t(f.height));
    return true;
}

void detect(const FrameQuantities& q, const FrameTriple& f, const FrameOptions& options,
            const DetectKernels& kernels, Workspace& ws) {
    const int32_t width = f.width;
    uint8_t* rowMarked = ws.rowMarked.data();
    if (marksNothing(q, f, options, ws)) {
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
    RowDetection(q, f, options, kernels, ws, usePresence).run(FrameBand{f.current, f.previous, f.next, f.pitch, 0, 0},
                                                               0, f.height);
    if (options.whole == nullptr) return;
    growObjects(GrowthMask{ws.mask.data(), rowMarked, ws.rowChanged.data(), width, f.height}, f, options, q.thresholdSq,
                ws.growth);
    if (options.detected == nullptr) return;
    forEachRowShared(f.height, [&](int32_t y) {
        uint8_t* detected = detectedRowOf(options, y, width);
        if (rowMarked[y] == 0) std::memset(detected, 0, size_t(width));
        else std::memcpy(detected, ws.mask.data() + size_t(y) * size_t(width), size_t(width));
    });
}

// The same detection band by band, each band's rows formed by `source` as it comes: for
// frames whose detection needs no whole frame (no colour sets, no whole objects).
void detectInBands(const FrameQuantities& q, const FrameTriple& f, const FrameOptions& options,
                   const DetectKernels& kernels, Workspace& ws, int32_t bandRows, const BandSource& source) {
    if (marksNothing(q, f, options, ws)) return;
    RowDetection detection(q, f, options, kernels, ws, false);
    for (int32_t first = 0; first < f.height; first += bandRows) {
        const int32_t end = std::min(f.height, first + bandRows);
        const WindowBounds reach = neighbourRowsOf(q, first, end, f.height);
        detection.run(source(first, end, reach.y0, reach.y1 + 1), first, end);
    }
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

namespace {

// The weights of the rows near the marks of the detection just run, to sink.
void weightRowsOfMarks(const FrameQuantities& q, const FrameTriple& f, const KernelTable& kernels, Workspace& ws,
                       const WeightRowSink& sink) {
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

}  // namespace

void fastWeightRows(const FrameQuantities& q, const FrameTriple& f, const KernelTable& kernels,
                    Workspace& ws, const FrameOptions& options, const WeightRowSink& sink) {
    if (f.width < 1 || f.height < 1) return;
    ws.reserve(f, rowLoopThreads(), usesPresence(q, f), false);
    detect(q, f, options, kernels.detect, ws);
    weightRowsOfMarks(q, f, kernels, ws, sink);
}

bool bandsServe(const FrameQuantities& q, int32_t width, int32_t height, const FrameOptions& options) {
    return !usesColourSets(q, width, height) && options.whole == nullptr;
}

void fastBandedWeightRows(const FrameQuantities& q, int32_t width, int32_t height, const KernelTable& kernels,
                          Workspace& ws, const FrameOptions& options, int32_t bandRows, const BandSource& source,
                          const WeightRowSink& sink) {
    if (width < 1 || height < 1) return;
    const FrameTriple shape{nullptr, nullptr, nullptr, ptrdiff_t(width) * 4, width, height};
    ws.reserve(shape, rowLoopThreads(), false, false);
    detectInBands(q, shape, options, kernels.detect, ws, std::max(bandRows, 1), source);
    weightRowsOfMarks(q, shape, kernels, ws, sink);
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
