#pragma once

// Encoding behind the filter: a sink that converts and encodes on a thread of its own
// while the filter runs the next frame.

#include <memory>

#include "frames/Frame.h"
#include "frames/FramePool.h"

namespace zelquin::cli {

// Runs `sink` on its own thread, fed through a queue of `depth` frames. write() takes the
// frame's pixels (leaving it a buffer from `pool`, where written frames' buffers go) and
// fails with the sink's first failure; finish() waits for every frame, then finishes the
// sink. `pool` must outlive the result.
std::unique_ptr<FrameSink> writeBehind(std::unique_ptr<FrameSink> sink, FramePool& pool, size_t depth = 1);

}  // namespace zelquin::cli
