#include "frames/FramePool.h"

#include <utility>

namespace zelquin::cli {

void FramePool::put(std::vector<uint8_t>&& pixels) {
    if (pixels.capacity() == 0) return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < keep_) idle_.push_back(std::move(pixels));
}

void FramePool::lend(Frame& frame) {
    if (frame.pixels.capacity() != 0) return;
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return;
    // The buffer keeps its old size and contents, so the frame must be resized before use.
    frame.pixels = std::move(idle_.back());
    idle_.pop_back();
}

Frame FramePool::takeFrom(Frame& frame) {
    Frame taken = frame.takePixels();
    lend(frame);
    return taken;
}

void FramePool::release() {
    std::vector<std::vector<uint8_t>> freed;
    {
        std::lock_guard lock(mutex_);
        keep_ = 0;
        freed.swap(idle_);
    }
}

size_t FramePool::idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace zelquin::cli
