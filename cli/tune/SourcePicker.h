#pragma once

// The frames output frame n is made from, as a run picks them, for frames taken by number
// from a FrameStore: the filter's own requests, or the scene-aware neighbours of
// --max-marked, then the motion compensation of --align and the exposure match of
// --match-exposure.

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "filter/Alignment.h"
#include "filter/ExposureMatch.h"
#include "filter/FrameFilter.h"
#include "filter/SceneTracker.h"
#include "tune/FrameStore.h"

namespace zelquin::cli {

class SourcePicker {
public:
    // knownCount: the clip's frame count once known, else -1. cancel: passed to the store.
    SourcePicker(const FilterChoice& choice, const FilterSettings& settings, FrameStore& store,
                 std::function<int64_t()> knownCount, const std::atomic<bool>* cancel);

    // The current frame first, then the previous and the next one; the current frame alone
    // when the scene choice keeps frame n unchanged (kept() then tells).
    std::vector<const Frame*> sourcesOf(FrameFilter& filter, int64_t n);
    bool kept() const { return kept_; }
    // Lets go of the frames before k (a pass that moves forward).
    void dropBefore(int64_t k) { held_.erase(held_.begin(), held_.lower_bound(k)); }

private:
    // Frame k clamped to the clip, as the host delivers it; held until the picker goes.
    const Frame& frameAt(int64_t k);

    FrameStore& store_;
    std::function<int64_t()> knownCount_;
    const std::atomic<bool>* cancel_;
    int64_t gap_;
    std::map<int64_t, std::shared_ptr<const Frame>> held_;
    std::unique_ptr<SceneTracker> scene_;
    std::unique_ptr<ExposureMatcher> exposure_;
    std::unique_ptr<NeighbourAligner> aligner_;
    bool kept_ = false;
};

}  // namespace zelquin::cli
