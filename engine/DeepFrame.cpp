#include "DeepFrame.h"

#include <omp.h>

#include <vector>

#include "FrameView.h"
#include "ProcessFrame.h"
#include "RowLoop.h"
#include "RunControl.h"
#include "ThreadCount.h"

namespace zelquin {

namespace {

// The 8-bit frames of the high bytes, packed top-down (pitch 4 * width). Kept per thread
// and reused: a clip's frames share one size, and fresh buffers would be faulted in anew
// for every frame.
struct HighByteFrames {
    std::vector<uint8_t> current, previous, next;

    void reserve(size_t bytes) {
        current.resize(bytes);
        previous.resize(bytes);
        next.resize(bytes);
    }
};

thread_local HighByteFrames highBytes;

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

// The 8-bit frames of all three, row by row in one parallel loop.
void formHighBytes(HighByteFrames& hb, const DeepFrameTriple& f) {
    forEachRow(f.height, [&](int32_t y) {
        const size_t offset = size_t(y) * size_t(f.width) * 4;
        highBytesOfRow(hb.current.data() + offset, deepRow(f.current, f.pitch, y), f.width);
        highBytesOfRow(hb.previous.data() + offset, deepRow(f.previous, f.pitch, y), f.width);
        highBytesOfRow(hb.next.data() + offset, deepRow(f.next, f.pitch, y), f.width);
    });
}

// Debug views: the view drawn on the high-byte frame, carried back where it painted.
EngineLevel drawDeepView(const FilterSettings& settings, const DeepFrameTriple& f, const FrameTriple& bytes,
                         const FrameOptions& options, EngineLevel cap) {
    std::vector<uint8_t> view(bytes.current, bytes.current + size_t(f.width) * size_t(f.height) * 4);
    const EngineLevel level =
        processFrameWithOptions(settings, FrameTriple{view.data(), bytes.previous, bytes.next, bytes.pitch,
                                                      f.width, f.height},
                                options, cap);
    forEachRow(f.height, [&](int32_t y) {
        uint16_t* out = deepRow(f.current, f.pitch, y);
        const uint8_t* drawn = view.data() + size_t(y) * size_t(f.width) * 4;
        const uint8_t* before = bytes.current + size_t(y) * size_t(f.width) * 4;
        for (size_t i = 0; i < size_t(f.width) * 4; i += 4) {
            if (drawn[i] == before[i] && drawn[i + 1] == before[i + 1] && drawn[i + 2] == before[i + 2]) continue;
            for (size_t c = 0; c < 3; ++c) out[i + c] = uint16_t(drawn[i + c] * 257);
        }
    });
    return level;
}

}  // namespace

EngineLevel processDeepFrame(const FilterSettings& settings, const DeepFrameTriple& f,
                             const FrameOptions& options, EngineLevel cap) {
    if (f.width < 1 || f.height < 1) return cap < cpuEngineLevel() ? cap : cpuEngineLevel();
    const StopScope stop(options.stop);
    omp_set_num_threads(engineThreadCount());
    HighByteFrames& hb = highBytes;
    hb.reserve(size_t(f.width) * size_t(f.height) * 4);
    formHighBytes(hb, f);
    const FrameTriple bytes{hb.current.data(), hb.previous.data(), hb.next.data(), ptrdiff_t(f.width) * 4,
                            f.width, f.height};

    if (settings.debugMode >= int32_t(DebugView::DetectedPixels) && settings.debugMode <= int32_t(DebugView::Outline))
        return drawDeepView(settings, f, bytes, options, cap);

    // Only rows with a non-zero weight come; within them only pixels of non-zero weight change.
    return repairWeightRows(settings, bytes, options, [&](int32_t y, const float* weights) {
        uint16_t* cur = deepRow(f.current, f.pitch, y);
        const uint16_t* prev = deepRow(f.previous, f.pitch, y);
        const uint16_t* next = deepRow(f.next, f.pitch, y);
        for (int32_t x = 0; x < f.width; ++x) {
            const float weight = weights[x];
            if (weight == 0.0f) continue;
            const size_t i = size_t(x) * 4;
            for (size_t c = 0; c < 3; ++c) cur[i + c] = blendDeepChannel(cur[i + c], prev[i + c], next[i + c], weight);
        }
    }, cap);
}

}  // namespace zelquin
