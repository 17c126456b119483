// The detected pixels of a frame: counted for the preview's message, and as a mask for the
// report's objects.

#include <algorithm>

#include "filter/FrameFilter.h"
#include "Engine.h"

namespace zelquin::cli {

namespace {

// The high byte of each 16-bit sample: the 8-bit frame the deep engine detects on.
void narrowDeep(const Frame& deep, std::vector<uint8_t>& narrow) {
    const size_t samples = size_t(deep.width) * size_t(deep.height) * 4;
    narrow.resize(samples);
    const uint16_t* in = deep.samples();
    for (size_t i = 0; i < samples; ++i) narrow[i] = uint8_t(in[i] >> 8);
}

}  // namespace

int64_t DetectedMask::run(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                          const FrameOptions& options, uint8_t* mask) {
    const Frame& current = *sources.at(0);
    if (sources.size() < 3) {
        if (mask) std::fill(mask, mask + size_t(current.width) * size_t(current.height), uint8_t(0));
        return 0;
    }
    const uint8_t* planes[3];
    for (size_t i = 0; i < 3; ++i) {
        if (sources[i]->deep) {
            narrowDeep(*sources[i], narrow_[i]);
            planes[i] = narrow_[i].data();
        } else {
            planes[i] = sources[i]->pixels.data();
        }
    }
    const int32_t width = current.width;
    // countDetected only reads the frames.
    const FrameTriple frames{const_cast<uint8_t*>(planes[0]), planes[1], planes[2], ptrdiff_t(width) * 4, width,
                             current.height};
    return engine_->countDetected(settings, frames, options, mask);
}

int64_t countSetPixels(const uint8_t* mask, int32_t width, int32_t height) {
    const size_t size = size_t(width) * size_t(height);
    return int64_t(size) - int64_t(std::count(mask, mask + size, uint8_t(0)));
}

int64_t countDetectedPixels(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                            const FrameOptions& options, Engine& engine) {
    if (sources.size() < 3) return 0;
    if (sources[0]->deep) {
        DetectedMask detection(engine.threadCount());
        return detection.run(settings, sources, options, nullptr);
    }
    const Frame& current = *sources[0];
    // countDetected only reads the frames.
    const FrameTriple frames{const_cast<uint8_t*>(current.pixels.data()), sources[1]->pixels.data(),
                             sources[2]->pixels.data(), current.pitch(), current.width, current.height};
    return engine.countDetected(settings, frames, options);
}

int64_t countDetectedPixels(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                            const FrameOptions& options, int32_t threads) {
    Engine engine(threads);
    return countDetectedPixels(settings, sources, options, engine);
}

}  // namespace zelquin::cli
