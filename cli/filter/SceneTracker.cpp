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
    : settings_(settings), engine_(threads), region_(region), gap_(gap), percent_(percent), matchExposure_(matchExposure),
      frames_(std::move(frames)) {
    settings_.debugMode = int32_t(DebugView::None);
    if (motion) {
        aligner_ = std::make_unique<NeighbourAligner>(threads, std::move(motion));
        if (matchExposure) exposure_ = std::make_unique<ExposureMatcher>(threads);
    }
}

bool SceneTracker::overShare(int64_t count, const Frame& frame) const {
    return double(count) * 100.0 > percent_ * double(frame.width) * double(frame.height);
}

int64_t SceneTracker::detected(int64_t k, int64_t p, int64_t q, const FrameOptions& options, bool match) {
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
    return countDetectedPixels(settings_, {sources[0], sources[1], sources[2]}, options, engine_);
}

bool SceneTracker::explainedByGains(const Frame& current, const Frame& neighbour) const {
    return gainsExplain(current, neighbour, estimateGains(current, neighbour));
}

bool SceneTracker::flagOf(int64_t k) {
    Fact& fact = facts_[k];
    if (!fact.flagKnown) {
        const auto [p, q] = plainNeighbours(k, gap_, frames_.lastFrame());
        const Frame& current = frames_.frameAt(k);
        const Frame& previous = frames_.frameAt(p);
        const Frame& next = frames_.frameAt(q);
        // A frame that is its own neighbour (a clip of one frame) has nothing detected.
        fact.flag = p != k && overShare(detected(k, p, q, region_, matchExposure_), current);
        // Matching hides much of a flash that adds light (the gains fit its sky): where the
        // gains do not explain the change, the unmatched comparison decides.
        if (p != k && !fact.flag && matchExposure_ && !(explainedByGains(current, previous) && explainedByGains(current, next)))
            fact.flag = overShare(detected(k, p, q, region_, false), current);
        fact.flagKnown = true;
    }
    return fact.flag;
}

bool SceneTracker::cutBefore(int64_t k) {
    Fact& fact = facts_[k];
    if (!fact.cutKnown) {
        fact.cut = true;  // no usable frame within kSceneLink before
        for (int64_t a = k - 1; a >= std::max<int64_t>(k - kSceneLink, 0); --a) {
            if (flagOf(a)) continue;
            // Both sides the earlier frame: the pixels with no colour near them in it.
            fact.cut = overShare(detected(k, a, a, FrameOptions{}, matchExposure_), frames_.frameAt(k));
            fact.compared = true;
            break;
        }
        facts_[k].cutKnown = true;
    }
    return facts_[k].cut;
}

void SceneTracker::prepare(int64_t n) {
    const FrameSpan span = choiceSpan(gap_);
    const int64_t last = frames_.lastFrame();
    const int64_t first = std::max<int64_t>(n - span.before, 0);
    const int64_t end = std::min(n + span.after, last);
    // In order, so that a streaming run decides each fact while its frames are held.
    for (int64_t k = std::max<int64_t>(first - kSceneLink, 0); k <= end; ++k) flagOf(k);
    for (int64_t k = first; k <= end; ++k)
        if (!flagOf(k)) cutBefore(k);
    facts_.erase(facts_.begin(), facts_.lower_bound(first - kSceneLink));
}

bool SceneTracker::flagged(int64_t n) {
    prepare(n);
    return flagOf(n);
}

bool SceneTracker::cutAt(int64_t n) {
    prepare(n);
    if (flagOf(n) || !cutBefore(n)) return false;
    return facts_[n].compared;
}

Neighbours SceneTracker::neighboursOf(int64_t n) {
    prepare(n);
    SceneFacts facts;
    facts.flagged = [this](int64_t k) { return flagOf(k); };
    facts.cutBefore = [this](int64_t k) { return cutBefore(k); };
    return chooseNeighbours(n, gap_, frames_.lastFrame(), facts);
}

}  // namespace zelquin::cli
