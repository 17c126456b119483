#include "FrameRun.h"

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

}  // namespace

void runFrame(RenderState& state, const FilterSettings& settings, uint8_t* current, const uint8_t* previous,
              const uint8_t* next, int width, int height) {
    const size_t count = size_t(width) * size_t(height);
    const ptrdiff_t pitch = ptrdiff_t(width) * 4;
    if (!paintsRed(settings)) {
        state.engine.process(settings, FrameTriple{current, previous, next, pitch, width, height});
        return;
    }
    const uint8_t* swappedPrevious = swappedCopy(previous, count, state.previous);
    const uint8_t* swappedNext = next == previous ? swappedPrevious : swappedCopy(next, count, state.next);
    swapRedBlue(current, count);
    try {
        state.engine.process(settings, FrameTriple{current, swappedPrevious, swappedNext, pitch, width, height});
    } catch (...) {
        swapRedBlue(current, count);
        throw;
    }
    swapRedBlue(current, count);
}

}  // namespace zelquin::mlt
