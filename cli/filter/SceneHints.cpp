#include "filter/SceneHints.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "SceneChoice.h"

namespace zelquin::cli {

namespace {

constexpr double kSmallPixels = 32768.0;

// Every step-th pixel of every step-th row, 8-bit (the high bytes of a deep frame).
void shrink(const Frame& frame, int32_t step, Frame& out) {
    out.deep = false;
    out.resize(std::max(1, frame.width / step), std::max(1, frame.height / step));
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            const size_t from = (size_t(y) * size_t(step) * size_t(frame.width) + size_t(x) * size_t(step)) * 4;
            uint8_t* to = out.pixels.data() + (size_t(y) * size_t(out.width) + size_t(x)) * 4;
            for (size_t c = 0; c < 4; ++c)
                to[c] = frame.deep ? uint8_t(frame.samples()[from + c] >> 8) : frame.pixels[from + c];
        }
    }
}

}  // namespace

SceneHints::SceneHints(const FilterSettings& settings, int64_t gap, bool matchExposure, int32_t threads)
    : gap_(gap), matchExposure_(matchExposure), threads_(threads), settings_(settings) {}

std::vector<SceneHints::Hint> SceneHints::add(int64_t n, const std::function<const Frame&(int64_t)>& frameAt,
                                              int64_t last) {
    last_ = last;
    for (int64_t k = std::max<int64_t>(n - gap_, 0); k <= std::min(n + gap_, last); ++k) {
        if (small_.count(k)) continue;
        const Frame& frame = frameAt(k);
        if (!tracker_) {
            step_ = std::max(1, int32_t(std::sqrt(double(frame.width) * double(frame.height) / kSmallPixels)));
            // The search reaches as far across the small frames as across the frames.
            FilterSettings settings = settings_;
            settings.searchRadius /= float(step_);
            SceneTracker::Frames frames{[this](int64_t i) -> const Frame& { return small_.at(i); },
                                        [this] { return last_; }};
            tracker_ = std::make_unique<SceneTracker>(settings, FrameOptions{}, gap_, kHintPercent, matchExposure_,
                                                      threads_, std::move(frames));
        }
        shrink(frame, step_, small_[k]);
    }
    // Frame j's facts read the small frames up to j + 2 * gap, and up to 3 * gap at the
    // clip's start (a flag there reads the two frames after it).
    std::vector<Hint> decided = decideUpTo(n - 3 * gap_);
    if (tracker_) tracker_->rest();  // the next counts come with the next frame
    return decided;
}

std::vector<SceneHints::Hint> SceneHints::finish(int64_t last) {
    if (!tracker_) return {};
    last_ = last;
    return decideUpTo(last);
}

std::vector<SceneHints::Hint> SceneHints::decideUpTo(int64_t upTo) {
    std::vector<Hint> hints;
    for (; next_ <= upTo; ++next_) hints.push_back(decide(next_));
    // A cut's fact reads kSceneLink frames back, each flag gap frames further.
    const int64_t keep = next_ - 2 * gap_ - kSceneLink - 1;
    small_.erase(small_.begin(), small_.lower_bound(keep));
    if (tracker_) tracker_->forget(keep);
    return hints;
}

SceneHints::Hint SceneHints::decide(int64_t j) {
    Hint hint;
    hint.frame = j;
    const int64_t p = std::max<int64_t>(j - gap_, 0);
    const int64_t q = std::min(j + gap_, last_);
    hint.flashLike = p != j && tracker_->flagOf(j);
    hint.nextToFlash = (p != j && tracker_->flagOf(p)) || (q != j && tracker_->flagOf(q));
    for (int64_t c = p + 1; c <= q && !hint.acrossCut; ++c) hint.acrossCut = !tracker_->flagOf(c) && tracker_->cutBefore(c);
    return hint;
}

}  // namespace zelquin::cli
