#include "DeepFrame.h"

#include <algorithm>
#include <vector>

#include "Dispatch.h"
#include "Engine.h"
#include "EngineState.h"
#include "FrameView.h"
#include "OneShotEngine.h"
#include "RowLoop.h"
#include "RunControl.h"

namespace zelquin {

namespace {


const uint16_t* deepRow(const uint16_t* row0, ptrdiff_t pitch, int32_t y) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(row0) + ptrdiff_t(y) * pitch);
}

uint16_t* deepRow(uint16_t* row0, ptrdiff_t pitch, int32_t y) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(row0) + ptrdiff_t(y) * pitch);
}

// The high byte of every sample of one row (the fourth too: the engine never reads it).
// Restrict-qualified so that the loop vectorises.
void highBytesOfRow(uint8_t* __restrict out, const uint16_t* __restrict in, int32_t width) {
    for (size_t i = 0; i < size_t(width) * 4; ++i) out[i] = uint8_t(in[i] >> 8);
}

void grow(std::vector<uint8_t>& bytes, size_t size) {
    if (bytes.size() < size) bytes.resize(size);
}

// The 8-bit frames of all three, row by row in one parallel loop.
FrameTriple formHighBytes(DeepBuffers& hb, const DeepFrameTriple& f) {
    const size_t size = size_t(f.width) * size_t(f.height) * 4;
    grow(hb.current, size);
    grow(hb.previous, size);
    grow(hb.next, size);
    forEachRow(f.height, [&](int32_t y) {
        const size_t offset = size_t(y) * size_t(f.width) * 4;
        highBytesOfRow(hb.current.data() + offset, deepRow(f.current, f.pitch, y), f.width);
        highBytesOfRow(hb.previous.data() + offset, deepRow(f.previous, f.pitch, y), f.width);
        highBytesOfRow(hb.next.data() + offset, deepRow(f.next, f.pitch, y), f.width);
    });
    return FrameTriple{hb.current.data(), hb.previous.data(), hb.next.data(), ptrdiff_t(f.width) * 4, f.width,
                       f.height};
}

// Rows of a band of the detection: enough blocks for every thread to take several (the
// band's end waits for its slowest block), few enough that the three bands' high bytes
// are a small part of a frame (a 4K frame's would be 100 MB whole).
int32_t bandRowsFor(int32_t threads) { return std::max(256, threads * kRowBlock * 4); }

// The high bytes of one band's rows (the current frame's first .. end - 1, the neighbours'
// neighbourFirst .. neighbourEnd - 1), in one parallel loop over the neighbours' rows.
fast::FrameBand formBand(DeepBuffers& hb, const DeepFrameTriple& f, int32_t first, int32_t end,
                         int32_t neighbourFirst, int32_t neighbourEnd) {
    const size_t rowBytes = size_t(f.width) * 4;
    grow(hb.current, size_t(end - first) * rowBytes);
    grow(hb.previous, size_t(neighbourEnd - neighbourFirst) * rowBytes);
    grow(hb.next, size_t(neighbourEnd - neighbourFirst) * rowBytes);
    forEachRow(neighbourEnd - neighbourFirst, [&](int32_t i) {
        const int32_t y = neighbourFirst + i;
        highBytesOfRow(hb.previous.data() + size_t(i) * rowBytes, deepRow(f.previous, f.pitch, y), f.width);
        highBytesOfRow(hb.next.data() + size_t(i) * rowBytes, deepRow(f.next, f.pitch, y), f.width);
        if (y >= first && y < end)
            highBytesOfRow(hb.current.data() + size_t(y - first) * rowBytes, deepRow(f.current, f.pitch, y), f.width);
    });
    return {hb.current.data(), hb.previous.data(), hb.next.data(), ptrdiff_t(rowBytes), first, neighbourFirst};
}

// Which pixels a view painted on the frame it was drawn on, read from the masks that the
// run left in the engine's buffers: the weight view paints every pixel, the detected-pixels
// view the detected ones, the outline the ring around the grown mask. Decided per pixel, so
// a pixel whose bytes already held the painted colour still counts as painted.
class PaintedPixels {
public:
    PaintedPixels(const EngineState& state, EngineLevel ran, DebugView view, int32_t width, int32_t height)
        : view_(view), width_(width), height_(height) {
        const bool outline = view == DebugView::Outline;
        if (isFastLevel(ran)) {
            mask_ = outline ? state.fast.grown.data() : state.fast.mask.data();
            rowFlags_ = outline ? state.fast.rowGrown.data() : state.fast.rowMarked.data();
        } else {
            mask_ = outline ? state.reference.grown.data() : state.reference.mask.data();
        }
    }

    bool at(int32_t x, int32_t y) const {
        switch (view_) {
            case DebugView::ChangeAlpha: return true;
            case DebugView::DetectedPixels: return set(x, y);
            case DebugView::Outline: return !set(x, y) && touchesSet(x, y);
            case DebugView::None: break;
        }
        return false;
    }

private:
    bool set(int32_t x, int32_t y) const {
        if (rowFlags_ != nullptr && rowFlags_[y] == 0) return false;  // a row the fast path left unwritten
        return mask_[size_t(y) * size_t(width_) + size_t(x)] != 0;
    }
    bool touchesSet(int32_t x, int32_t y) const {
        for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, height_ - 1); ++yy)
            for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, width_ - 1); ++xx)
                if (set(xx, yy)) return true;
        return false;
    }

    DebugView view_;
    int32_t width_, height_;
    const uint8_t* mask_ = nullptr;
    const uint8_t* rowFlags_ = nullptr;
};

// Debug views: the view drawn on the high-byte frame; every pixel it painted gets the
// painted colour widened (v * 257), every other pixel keeps its samples.
EngineLevel drawDeepView(EngineState& state, const FrameQuantities& q, const DeepFrameTriple& f,
                         const FrameTriple& bytes, const FrameOptions& options, EngineLevel requested) {
    const size_t size = size_t(f.width) * size_t(f.height) * 4;
    std::vector<uint8_t>& view = state.deep.view;
    std::copy(bytes.current, bytes.current + size, view.data());
    const EngineLevel level =
        runFrame(state, q, FrameTriple{view.data(), bytes.previous, bytes.next, bytes.pitch, f.width, f.height},
                 requested, options);
    const PaintedPixels painted(state, level, q.view, f.width, f.height);
    forEachRow(f.height, [&](int32_t y) {
        uint16_t* out = deepRow(f.current, f.pitch, y);
        const uint8_t* drawn = view.data() + size_t(y) * size_t(f.width) * 4;
        for (int32_t x = 0; x < f.width; ++x) {
            if (!painted.at(x, y)) continue;
            const size_t i = size_t(x) * 4;
            for (size_t c = 0; c < 3; ++c) out[i + c] = uint16_t(drawn[i + c] * 257);
        }
    });
    return level;
}

}  // namespace

EngineLevel runDeepFrame(EngineState& state, const FilterSettings& settings, const DeepFrameTriple& f,
                         const FrameOptions& options, EngineLevel requested) {
    if (f.width < 1 || f.height < 1) return requested < cpuEngineLevel() ? requested : cpuEngineLevel();
    const StopScope stop(options.stop);
    const FrameQuantities q = deriveFrameQuantities(settings);
    DeepBuffers& hb = state.deep;
    if (q.view != DebugView::None) {
        grow(hb.view, size_t(f.width) * size_t(f.height) * 4);
        return drawDeepView(state, q, f, formHighBytes(hb, f), options, requested);
    }

    // Only rows with a non-zero weight come; within them only pixels of non-zero weight change.
    const WeightRowSink blend = [&](int32_t y, const float* weights) {
        uint16_t* cur = deepRow(f.current, f.pitch, y);
        const uint16_t* prev = deepRow(f.previous, f.pitch, y);
        const uint16_t* next = deepRow(f.next, f.pitch, y);
        for (int32_t x = 0; x < f.width; ++x) {
            const float weight = weights[x];
            if (weight == 0.0f) continue;
            const size_t i = size_t(x) * 4;
            for (size_t c = 0; c < 3; ++c) cur[i + c] = blendDeepChannel(cur[i + c], prev[i + c], next[i + c], weight);
        }
    };
    // The fast detection reads the high bytes band by band where it can; the reference, and
    // the detections that need whole frames, read whole ones.
    return runWeightRowsFormed(
        state, q, f.width, f.height, requested, options, bandRowsFor(rowLoopThreads()),
        [&](int32_t first, int32_t end, int32_t neighbourFirst, int32_t neighbourEnd) {
            return formBand(hb, f, first, end, neighbourFirst, neighbourEnd);
        },
        [&] { return formHighBytes(hb, f); }, blend);
}

EngineLevel processDeepFrame(const FilterSettings& settings, const DeepFrameTriple& f,
                             const FrameOptions& options, EngineLevel cap) {
    return OneShotEngine(cap)->processDeep(settings, f, options);
}

}  // namespace zelquin
