#pragma once

// The tuning page's picture of a frame fitted to its panel: the full-size frame reduced by
// area averaging, so that a 24 MP frame travels as an image of the panel's size. The frame
// itself (and so the repair) stays full size; only the picture sent is smaller.

#include <cstdint>

#include "frames/Frame.h"

namespace zelquin::cli {

// The largest side a request may ask for: no request makes a larger image than this.
inline constexpr int32_t kMaxFittedSide = 16384;

struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The size of a width x height frame fitted inside maxWidth x maxHeight with its aspect
// kept (each side at least 1); the frame's own size when it fits already.
ImageSize fittedSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);

// The frame reduced to `size` (no larger than the frame) by libswscale's area filter, at
// the frame's depth, on up to `threads` threads.
Frame reducedFrame(const Frame& frame, ImageSize size, int threads);

}  // namespace zelquin::cli
