#pragma once

// Encoding behind the filter: a sink that converts and encodes on a thread of its own
// while the filter runs the next frame.

#include <memory>

#include "frames/Frame.h"

namespace zelquin::cli {

// Runs `sink` on its own thread, fed through a queue of `depth` frames. write() takes the
// frame's pixels (returning an earlier frame's buffer) and fails with the sink's first
// failure; finish() waits for every frame, then finishes the sink.
std::unique_ptr<FrameSink> writeBehind(std::unique_ptr<FrameSink> sink, size_t depth = 1);

}  // namespace zelquin::cli
