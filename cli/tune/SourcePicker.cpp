#include "tune/SourcePicker.h"

#include <algorithm>

namespace zelquin::cli {

SourcePicker::SourcePicker(const FilterChoice& choice, const FilterSettings& settings, FrameStore& store,
                           std::function<int64_t()> knownCount, const std::atomic<bool>* cancel)
    : store_(store), knownCount_(std::move(knownCount)), cancel_(cancel), gap_(choice.gap) {
    if (choice.matchExposure) exposure_ = std::make_unique<ExposureMatcher>(choice.threads);
    if (choice.align) aligner_ = std::make_unique<NeighbourAligner>(choice.threads);
    if (!choice.maxMarked) return;
    SceneTracker::Frames frames;
    frames.frameAt = [this](int64_t k) -> const Frame& { return frameAt(k); };
    frames.lastFrame = [this] {
        const int64_t count = knownCount_();
        return count > 0 ? count - 1 : INT64_MAX;
    };
    scene_ = std::make_unique<SceneTracker>(settings, choice.frameOptions(), choice.gap, *choice.maxMarked,
                                            choice.matchExposure, choice.threads, std::move(frames),
                                            aligner_ ? aligner_->cache() : nullptr);
}

const Frame& SourcePicker::frameAt(int64_t k) {
    k = std::max<int64_t>(k, 0);
    if (auto it = held_.find(k); it != held_.end()) return *it->second;
    std::shared_ptr<const Frame> frame = store_.get(k, cancel_);
    if (!frame) {
        // Past the end: the last frame stands in (the store now knows the count).
        const int64_t count = knownCount_();
        if (count <= 0) throw Error("the clip holds no frames");
        frame = store_.get(count - 1, cancel_);
        if (!frame) throw Error("the clip changed while it was read");
    }
    // Stored under the number asked for: in a 10-frame clip, key 12 holds frame 9, and asking
    // again skips the store.
    return *held_.emplace(k, std::move(frame)).first->second;
}

std::vector<const Frame*> SourcePicker::sourcesOf(FrameFilter& filter, int64_t n) {
    kept_ = false;
    std::vector<int64_t> numbers;
    if (scene_) {
        const Neighbours chosen = scene_->neighboursOf(n);
        if (chosen.keep) {
            kept_ = true;
            return {&frameAt(n)};
        }
        numbers = {n, chosen.previous, chosen.next};
    } else {
        numbers = filter.requests(n, knownCount_());
        if (numbers.empty()) numbers.push_back(n);
    }
    std::vector<const Frame*> sources;
    for (const int64_t k : numbers) sources.push_back(&frameAt(k));
    if (aligner_) return aligner_->align(sources, numbers, exposure_.get());
    if (exposure_) sources = exposure_->match(sources);
    return sources;
}

}  // namespace zelquin::cli
