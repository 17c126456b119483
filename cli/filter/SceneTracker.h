#pragma once

// The scene-aware neighbour choice (--max-marked) on the tool's frames as they stream past:
// the engine's SceneChoice decides the flags, cuts and neighbours, from the counts measured
// here (on 8-bit and deep frames, moved by --align, exposure-matched by --match-exposure).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine.h"
#include "FilterSettings.h"
#include "FrameOptions.h"
#include "SceneChoice.h"
#include "filter/Alignment.h"
#include "filter/ExposureMatch.h"
#include "frames/Frame.h"

namespace zelquin::cli {

class SceneTracker final : private SceneMeasure {
public:
    // frameAt(k): frame k of the clip, for k from n - choiceReach(gap).before to
    // n + choiceReach(gap).after when frame n is asked about (all present in the clip).
    // lastFrame(): the clip's last frame, or INT64_MAX while the end lies beyond that reach.
    struct Frames {
        std::function<const Frame&(int64_t)> frameAt;
        std::function<int64_t()> lastFrame;
    };

    // percent: --max-marked; matchExposure: flags and cuts compare exposure-matched frames,
    // and a frame whose change the gains do not explain is flagged by its plain comparison;
    // threads: the counts' engine's thread count; motion (--align, else null): they compare
    // frames moved onto the current one by it.
    SceneTracker(const FilterSettings& settings, const FrameOptions& region, int64_t gap, double percent,
                 bool matchExposure, int32_t threads, Frames frames, std::shared_ptr<MotionCache> motion = nullptr);
    SceneTracker(const SceneTracker&) = delete;
    SceneTracker& operator=(const SceneTracker&) = delete;

    // The engine's SceneChoice on these frames (see SceneChoice.h).
    Neighbours neighboursOf(int64_t n) { return choice_.neighboursOf(n); }
    bool flagged(int64_t n) { return choice_.flagged(n); }
    bool cutAt(int64_t n) { return choice_.cutAt(n); }
    bool flagOf(int64_t k) { return choice_.flagOf(k); }
    bool cutBefore(int64_t k) { return choice_.cutBefore(k); }
    void forget(int64_t k) { choice_.forget(k); }
    // No count follows before the next frame: the counts' engine's threads sleep meanwhile.
    void rest() { engine_.rest(); }

private:
    // The counts, on the frames frameAt gives.
    int64_t lastFrame() override { return frames_.lastFrame(); }
    Size sizeOf(int64_t k) override;
    int64_t detected(int64_t k, int64_t p, int64_t q, bool inRegion, bool match) override;
    bool explainedByGains(int64_t k, int64_t neighbour) override;

    FilterSettings settings_;
    Engine engine_;  // the counts' engine: its buffers are kept from frame to frame
    FrameOptions region_;
    Frames frames_;
    Frame matched_[2];     // exposure-matched neighbours of one count
    std::unique_ptr<NeighbourAligner> aligner_;  // with --align
    std::unique_ptr<ExposureMatcher> exposure_;  // with --align and --match-exposure
    Frame highBytes_[3];   // the 8-bit frames of deep ones
    SceneChoice choice_;   // the facts, decided from the counts above
};

}  // namespace zelquin::cli
