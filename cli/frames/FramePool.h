#pragma once

// Frame buffers handed back once a stage is done with them, for the next frame any stage
// reads, filters or writes: the pages of a frame are not mapped and faulted in anew for
// every frame. One pool serves a whole run, so the decoder refills the buffers the encoder
// emptied. It keeps idle buffers only: the stages' own bounds limit the frames in flight.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "frames/Frame.h"

namespace zelquin::cli {

class FramePool {
public:
    // keep: the most idle buffers kept; more are freed.
    explicit FramePool(size_t keep) : keep_(keep) {}
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Keeps `pixels` for a later frame (thread-safe); a buffer without memory is dropped.
    void put(std::vector<uint8_t>&& pixels);
    // Gives `frame` an idle buffer, when it has none of its own (thread-safe).
    void lend(Frame& frame);
    // Takes the pixels of `frame` out into the returned frame (size, time and source with
    // them), leaving `frame` an idle buffer to fill next.
    Frame takeFrom(Frame& frame);

    // Frees the idle buffers and keeps none from now on: once the last frame is filtered,
    // no stage reads into a buffer again, and the encoder's drain needs the memory.
    void release();

    size_t idle() const;

private:
    size_t keep_;
    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> idle_;
};

}  // namespace zelquin::cli
