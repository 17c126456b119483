#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "frames/Frame.h"
#include "frames/FramePool.h"

namespace zelquin::cli {

// The decoded frames around the current one. Frames are decoded as requests reach them and
// dropped once no later output frame can ask for them, so memory does not grow with the clip.
class FrameWindow {
public:
    // first: the number of the source's next frame. Frames are read into buffers of
    // `pool`, and dropped frames' buffers go back to it.
    FrameWindow(FrameSource& source, FramePool& pool, int64_t first = 0)
        : source_(source), pool_(pool), first_(first) {}

    // Decodes up to frame k; false when the clip ends before it.
    bool has(int64_t k);

    // Frame k clamped to the clip, as the host delivers it: before the start the first
    // frame, past the end the last one.
    const Frame& at(int64_t k);

    // Lets go of frame k's decoded picture once its output frame holds it: as a neighbour
    // it is read for its pixels alone (a 4K 10-bit picture is 25 MB).
    void dropPicture(int64_t k);

    // Releases the frames before k (keeping at least the newest one).
    void dropBefore(int64_t k);

    // The number of frames in the clip once its end was reached, else -1.
    int64_t knownCount() const { return ended_ ? first_ + int64_t(frames_.size()) : -1; }

private:
    bool readFrom(Frame& frame);

    FrameSource& source_;
    FramePool& pool_;
    std::deque<std::unique_ptr<Frame>> frames_;
    int64_t first_ = 0;  // number of frames_.front()
    bool ended_ = false;
};

}  // namespace zelquin::cli
