#include "FrameRun.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "FrameQuantities.h"
#include "FrameView.h"

namespace zelquin::mlt {

namespace {

bool paintsRed(const FilterSettings& settings) {
    const DebugView view = viewOf(settings.debugMode);
    return view == DebugView::DetectedPixels || view == DebugView::Outline;
}

// Exchanges the first and third byte of every pixel: rgba <-> the engine's order.
void swapRedBlue(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) std::swap(pixels[4 * i], pixels[4 * i + 2]);
}

const uint8_t* swappedCopy(const uint8_t* pixels, size_t count, std::vector<uint8_t>& copy) {
    copy.assign(pixels, pixels + 4 * count);
    swapRedBlue(copy.data(), count);
    return copy.data();
}

// The engine's row loops start and join their threads several times a frame: on a small
// frame (an editor's preview, a thumbnail) that costs more than the rows, so a frame gets
// one thread per this many pixels, and the engine's own count from where that reaches the
// processors.
constexpr size_t kPixelsPerThread = 128 * 128;

}  // namespace

int32_t threadsFor(size_t pixels) {
    const size_t wanted = std::max<size_t>(1, pixels / kPixelsPerThread);
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return wanted >= processors ? 0 : int32_t(wanted);
}

void runFrame(RenderState& state, const FilterSettings& settings, uint8_t* current, const uint8_t* previous,
              const uint8_t* next, int width, int height, PixelOrder order, const FrameOptions& options) {
    const size_t count = size_t(width) * size_t(height);
    const ptrdiff_t pitch = ptrdiff_t(width) * 4;
    state.engine.setThreads(threadsFor(count));
    if (order == PixelOrder::Bgrx || !paintsRed(settings)) {
        state.engine.process(settings, FrameTriple{current, previous, next, pitch, width, height}, options);
        return;
    }
    const uint8_t* swappedPrevious = swappedCopy(previous, count, state.previous);
    const uint8_t* swappedNext = next == previous ? swappedPrevious : swappedCopy(next, count, state.next);
    swapRedBlue(current, count);
    try {
        state.engine.process(settings, FrameTriple{current, swappedPrevious, swappedNext, pitch, width, height},
                             options);
    } catch (...) {
        swapRedBlue(current, count);
        throw;
    }
    swapRedBlue(current, count);
}

}  // namespace zelquin::mlt
