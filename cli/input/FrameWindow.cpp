#include "input/FrameWindow.h"

#include <algorithm>
#include <string>

#include "support/Signals.h"

namespace zelquin::cli {

bool FrameWindow::has(int64_t k) {
    while (!ended_ && first_ + int64_t(frames_.size()) <= k) {
        auto frame = std::make_unique<Frame>();
        pool_.lend(*frame);
        throwIfInterrupted();
        if (readFrom(*frame)) {
            frames_.push_back(std::move(frame));
        } else {
            ended_ = true;
            pool_.put(std::move(frame->pixels));
        }
    }
    return k >= first_ && k < first_ + int64_t(frames_.size());
}

const Frame& FrameWindow::at(int64_t k) {
    k = std::max<int64_t>(k, 0);
    // A frame before the window is a fault of the caller, never a frame to stand in.
    if (k < first_) throw Error("internal error: frame " + std::to_string(k) + " is no longer held");
    if (!has(k)) k = first_ + int64_t(frames_.size()) - 1;
    if (frames_.empty()) throw Error("internal error: frame " + std::to_string(k) + " is no longer held");
    return *frames_[size_t(k - first_)];
}

void FrameWindow::dropPicture(int64_t k) {
    if (k >= first_ && k < first_ + int64_t(frames_.size())) frames_[size_t(k - first_)]->picture.reset();
}

void FrameWindow::dropBefore(int64_t k) {
    while (frames_.size() > 1 && first_ < k) {
        pool_.put(std::move(frames_.front()->pixels));
        frames_.pop_front();
        ++first_;
    }
}

bool FrameWindow::readFrom(Frame& frame) {
    try {
        return source_.read(frame);
    } catch (const Error&) {
        throwIfInterrupted();  // a read stopped by a signal reports the signal
        throw;
    }
}

}  // namespace zelquin::cli
