#pragma once

// Several neighbour pairs in one run (--gap 1,3): a pixel is marked when the detection
// against any pair marks it, and it is repaired from the nearest pair that marked it and
// whose two frames agree at its place (neither holds something else there). A
// pixel of a repair margin takes the farthest pair that marked a pixel within the repair's
// reach: a slow bird's margin holds the bird in the near frames too. The pairs are folded
// into one pair of neighbour frames, each pixel from its pair, and one set of marks, which
// the engine then repairs (and grows, with --whole) as it repairs a plain frame.

#include <cstdint>
#include <vector>

#include "FilterSettings.h"
#include "FrameOptions.h"
#include "filter/FrameFilter.h"
#include "frames/Frame.h"

namespace zelquin::cli {

class GapPairs {
public:
    // threads: the detections' engine's thread count.
    explicit GapPairs(int32_t threads) : detection_(threads), threads_(threads) {}
    // The detections on a caller's engine (which outlives this): the run's engine, whose
    // pool of threads then serves the fold too.
    explicit GapPairs(Engine& engine) : detection_(engine), threads_(engine.threadCount()) {}

    // sources: the current frame, then the previous and next frame of each pair, nearest
    // pair first (all of one size and depth). options: the frame's region. overlapsOnly:
    // a pixel the nearest pair leaves is marked from a farther pair only where that pair's
    // frames agree and a frame of the nearest pair differs from them there (the nearest pair
    // holds an object that overlaps itself: a slow bird), and not at all in a frame where
    // that pair marks far more than the nearest (the camera moves).
    void fold(const FilterSettings& settings, const std::vector<const Frame*>& sources, const FrameOptions& options,
              bool overlapsOnly = false);

    // The folded result of the last fold: width * height bytes, 1 where marked.
    const uint8_t* marks() const { return marks_.data(); }
    // The folded neighbours: the nearest pair's own frames where no pixel is repaired from
    // a farther pair (then no copy is made), else copies with those pixels from their pairs.
    const Frame& previous() const { return *previousOf_; }
    const Frame& next() const { return *nextOf_; }

private:
    void spreadToMargins(int32_t width, int32_t height, int32_t reach);
    void foldFrames(Frame& into, const std::vector<const Frame*>& pairs) const;

    DetectedMask detection_;          // each pair's detection, on its own buffers
    int32_t threads_;                 // the fold's own row loops
    std::vector<std::vector<uint8_t>> pairMasks_;  // each pair's detection
    std::vector<uint8_t> pairOf_;     // per pixel: the pair it is repaired from
    std::vector<uint8_t> marks_;
    std::vector<uint8_t> farRows_;    // per row: 1 holds a pixel marked from a farther pair, 2 a margin of one
    std::vector<int64_t> rowCounts_;  // per row: a farther pair's marks beyond the nearest's
    bool folded_ = false;
    Frame previous_, next_;           // the folded copies, when some pixel needs them
    const Frame* previousOf_ = &previous_;
    const Frame* nextOf_ = &next_;
};

}  // namespace zelquin::cli
