#pragma once

// The facts the scene-aware neighbour choice (--max-marked) needs, decided from the frames as
// they stream past: whether a frame is flagged (more than the given share of its pixels is
// detected against its plain neighbours) and whether a cut lies before it (more than that
// share of its pixels has no colour within the search window in the usable frame before it).
// A flag uses the plain neighbours only, never other flags, so no decision waits on another.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Engine.h"
#include "FilterSettings.h"
#include "FrameOptions.h"
#include "filter/Alignment.h"
#include "filter/ExposureMatch.h"
#include "filter/NeighbourChoice.h"
#include "frames/Frame.h"

namespace zelquin::cli {

class SceneTracker {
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

    // The neighbours of frame n (see chooseNeighbours). Frames are asked in increasing n in
    // a streaming run; any n after a skip to n - choiceReach(gap).before works too.
    Neighbours neighboursOf(int64_t n);
    bool flagged(int64_t n);
    // Whether the unflagged frame n starts a new scene: the comparison with the usable frame
    // before it found a cut (the clip's first usable frame is no cut).
    bool cutAt(int64_t n);

    // The facts one at a time, for a caller that reads frames in order on its own (no
    // look-ahead is prepared): whether frame k is flagged, which reads its plain neighbours;
    // for an unflagged k, whether a cut lies before it, which reads up to kSceneLink frames
    // before it and their plain neighbours. forget drops the facts of frames before k.
    bool flagOf(int64_t k);
    bool cutBefore(int64_t k);
    void forget(int64_t k) { facts_.erase(facts_.begin(), facts_.lower_bound(k)); }

private:
    struct Fact {
        bool flagKnown = false, flag = false;
        bool cutKnown = false, cut = false;
        bool compared = false;  // the cut was measured against a usable frame before
    };
    void prepare(int64_t n);
    bool overShare(int64_t count, const Frame& frame) const;
    // The pixels of frame k detected against frames p and q (p == q: a cut's count),
    // exposure-matched first where `match`.
    int64_t detected(int64_t k, int64_t p, int64_t q, const FrameOptions& options, bool match);
    bool explainedByGains(const Frame& current, const Frame& neighbour) const;

    FilterSettings settings_;
    Engine engine_;  // the counts' engine: its buffers are kept from frame to frame
    FrameOptions region_;
    int64_t gap_;
    double percent_;
    bool matchExposure_;
    Frames frames_;
    std::map<int64_t, Fact> facts_;
    Frame matched_[2];     // exposure-matched neighbours of one count
    std::unique_ptr<NeighbourAligner> aligner_;  // with --align
    std::unique_ptr<ExposureMatcher> exposure_;  // with --align and --match-exposure
    Frame highBytes_[3];   // the 8-bit frames of deep ones
};

}  // namespace zelquin::cli
