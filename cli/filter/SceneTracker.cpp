#include "filter/SceneTracker.h"

#include <algorithm>

#include "filter/ExposureMatch.h"
#include "filter/FrameFilter.h"
#include "support/ParallelRows.h"

namespace zelquin::cli {

namespace {

// The 8-bit frame of a deep frame's high bytes, on which detection decides.
void highBytesOf(const Frame& deep, Frame& out, int32_t threads) {
    out.deep = false;
    out.resize(deep.width, deep.height);
    const size_t rowSamples = size_t(deep.width) * 4;
    forEachRowInParallel(threads, deep.height, [&](int32_t y) {
        const uint16_t* in = deep.samples() + size_t(y) * rowSamples;
        uint8_t* to = out.pixels.data() + size_t(y) * rowSamples;
        for (size_t i = 0; i < rowSamples; ++i) to[i] = uint8_t(in[i] >> 8);
    });
}

}  // namespace

SceneTracker::SceneTracker(const FilterSettings& settings, const FrameOptions& region, int64_t gap, double percent,
                           bool matchExposure, int32_t threads, Frames frames, std::shared_ptr<MotionCache> motion)
    : settings_(settings), engine_(threads), region_(region), frames_(std::move(frames)),
      choice_(gap, percent, matchExposure, *this) {
    settings_.debugMode = int32_t(DebugView::None);
    if (motion) {
        aligner_ = std::make_unique<NeighbourAligner>(threads, std::move(motion));
        if (matchExposure) exposure_ = std::make_unique<ExposureMatcher>(threads);
    }
}

SceneMeasure::Size SceneTracker::sizeOf(int64_t k) {
    const Frame& frame = frames_.frameAt(k);
    return {frame.width, frame.height};
}

int64_t SceneTracker::detected(int64_t k, int64_t p, int64_t q, bool inRegion, bool match) {
    const bool oneSide = p == q;  // a cut's count: the earlier frame on both sides
    const Frame& current = frames_.frameAt(k);
    const Frame* sources[3] = {&current, &frames_.frameAt(p), &frames_.frameAt(q)};
    if (aligner_) {
        const std::vector<const Frame*> moved = aligner_->align({sources[0], sources[1], sources[2]}, {k, p, q},
                                                                match ? exposure_.get() : nullptr);
        std::copy(moved.begin(), moved.end(), sources);
    } else if (match) {
        for (int i = 1; i <= (oneSide ? 1 : 2); ++i) {
            const ChannelGains gains = estimateGains(current, *sources[i]);
            if (leavesUnchanged(gains)) continue;
            applyGains(*sources[i], gains, matched_[i - 1], engine_.threadCount());
            sources[i] = &matched_[i - 1];
        }
    }
    if (current.deep) {
        for (int i = 0; i <= (oneSide ? 1 : 2); ++i) {
            highBytesOf(*sources[i], highBytes_[i], engine_.threadCount());
            sources[i] = &highBytes_[i];
        }
    }
    if (oneSide) sources[2] = sources[1];
    return countDetectedPixels(settings_, {sources[0], sources[1], sources[2]}, inRegion ? region_ : FrameOptions{},
                               engine_);
}

bool SceneTracker::explainedByGains(int64_t k, int64_t neighbour) {
    const Frame& current = frames_.frameAt(k);
    const Frame& other = frames_.frameAt(neighbour);
    return gainsExplain(current, other, estimateGains(current, other));
}

}  // namespace zelquin::cli
