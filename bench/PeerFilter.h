#pragma once

#include <cstdint>
#include <vector>

namespace zelquin::bench {

// FFmpeg's tmedian=radius=1 (the filter people use instead of ours: the per-pixel median of
// three frames, which alters every pixel) through libavfilter, on planar RGB copies of the
// same frames, with libavfilter's own slice threads. Frames per second of the filter alone:
// the conversion to planar RGB is done once, outside the timing.
double tmedianFramesPerSecond(const std::vector<const std::vector<uint8_t>*>& bgrxFrames,
                              int32_t width, int32_t height, int threads, int frames);

}  // namespace zelquin::bench
