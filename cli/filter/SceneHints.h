#pragma once

// Without --max-marked, the frames that their plain neighbours harm, for a warning at the end
// of the run: frames repaired from a frame that looks like a flash, and frames repaired from
// across a cut. Decided as --max-marked 30 decides flags and cuts, on small copies of the
// frames (about 32,000 pixels, the search radius scaled with them), so that the run costs
// little more.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "FilterSettings.h"
#include "filter/SceneTracker.h"
#include "frames/Frame.h"

namespace zelquin::cli {

// The share of a frame's pixels, in percent, that makes a flash or a cut, as --max-marked 30.
inline constexpr double kHintPercent = 30.0;

// The most threads the counts on the small frames use: more wait on each other.
inline constexpr int32_t kHintThreads = 4;

// The largest --gap the hints are kept for (their small frames span about 5 * gap frames).
inline constexpr int64_t kMostHintGap = 8;

class SceneHints {
public:
    // What is said of one output frame.
    struct Hint {
        int64_t frame = 0;
        bool flashLike = false;    // it looks like a flash itself
        bool nextToFlash = false;  // a plain neighbour looks like a flash
        bool acrossCut = false;    // a cut lies between it and a plain neighbour
    };

    // threads: the thread count of the counts' engine.
    SceneHints(const FilterSettings& settings, int64_t gap, bool matchExposure, int32_t threads);

    // Output frame n of a run from frame 0 on, repaired from its plain neighbours;
    // frameAt(k) gives the frames from n - gap to n + gap (those within the clip), and last
    // is the clip's last frame, or INT64_MAX while it is unknown. Returns the frames decided
    // now, in order, those with something to say among them.
    std::vector<Hint> add(int64_t n, const std::function<const Frame&(int64_t)>& frameAt, int64_t last);
    // The end of the clip: decides the frames still open.
    std::vector<Hint> finish(int64_t last);

private:
    std::vector<Hint> decideUpTo(int64_t upTo);
    Hint decide(int64_t j);

    int64_t gap_;
    bool matchExposure_;
    int32_t threads_;
    FilterSettings settings_;
    int32_t step_ = 1;  // one small pixel per step x step frame pixels
    std::map<int64_t, Frame> small_;
    int64_t last_ = INT64_MAX;
    int64_t next_ = 0;  // the next frame to decide
    std::unique_ptr<SceneTracker> tracker_;  // made with the first frame, which sets the step
};

}  // namespace zelquin::cli
