#pragma once

// Decoding ahead of the filter: the frames of a clip are decoded and converted on threads
// of their own, a bounded number of frames ahead, and delivered in order.

#include <memory>

#include "input/MediaReader.h"
#include "frames/Frame.h"
#include "frames/FramePool.h"

namespace zelquin::cli {

// Reads `reader` ahead (a video on one thread, with the decoder's and the conversion's
// threads under it; the photos of a sequence on `threads` threads, each photo on one).
// Failures reach the caller in order, where the frame would have been. Frames are decoded
// into buffers from `pool`, and the buffers of the caller's frames go back to it. `reader`
// and `pool` must outlive the result, and `reader` not be used otherwise meanwhile. first:
// the number of the reader's next frame (where a seek left it).
std::unique_ptr<FrameSource> readAhead(MediaReader& reader, int threads, FramePool& pool, int64_t first = 0);

}  // namespace zelquin::cli
