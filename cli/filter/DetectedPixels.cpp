// The number of detected pixels of a frame, for the preview's message.

#include "Engine.h"
#include "filter/FrameFilter.h"

namespace zelquin::cli {

int64_t countDetectedPixels(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                            const FrameOptions& options) {
    if (sources.size() < 3) return 0;
    const Frame& current = *sources[0];
    // countDetected only reads the frames.
    const FrameTriple frames{const_cast<uint8_t*>(current.pixels.data()), sources[1]->pixels.data(),
                             sources[2]->pixels.data(), current.pitch(), current.width, current.height};
    return Engine().countDetected(settings, frames, options);
}

}  // namespace zelquin::cli
