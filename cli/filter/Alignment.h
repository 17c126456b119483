#pragma once

// --align: the neighbours of frame n brought onto frame n's geometry before the comparison
// and the repair, so that a panning or shaking camera is not taken for change and the
// repair paints what frame n would show. Each neighbour is moved by the camera's motion
// (a global translation, or a similarity where the camera turns, see MotionEstimate.h) with
// the clamped bicubic of Resample.h. A
// pixel a moved neighbour does not cover (its source lies past the neighbour's edge) takes
// the other moved neighbour's pixel where that one covers it (detected and repaired from
// that neighbour alone), else the current frame's own (never detected, left as it is).
// The output keeps the camera's motion: only the neighbours move.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "filter/ExposureMatch.h"
#include "filter/MotionEstimate.h"
#include "filter/Resample.h"
#include "frames/Frame.h"

namespace zelquin::cli {

// The motion between frames by number, and what it is estimated from, kept for the frames
// near the latest ones asked about (a bounded number, so memory stays flat). A pair's motion
// is estimated from the lower-numbered frame to the higher one and negated for the other
// direction, so that it is the same whichever frame asks first (a part of a clip, the whole).
class MotionCache {
public:
    // threads: the estimate's thread count; kept: the frames whose estimate data is kept
    // (those the run reads around its current frame: more are made again when asked for).
    explicit MotionCache(int32_t threads, size_t kept = kSceneReach) : kept_(std::max<size_t>(kept, 2)), threads_(threads) {}

    // What a run with --max-marked reads around the current frame (its one-sided ends).
    static constexpr size_t kSceneReach = 12;
    // What a run reads without it: frames n - gap to n + gap.
    static size_t reachOf(int64_t gap) { return size_t(2 * gap + 1); }

    // The motion from frame a to frame b: b at the source position the motion gives (x, y)
    // shows what a shows at (x, y).
    Motion motion(int64_t a, const Frame& frameA, int64_t b, const Frame& frameB);

private:
    const MotionSignature& signatureOf(int64_t k, const Frame& frame);

    std::map<int64_t, std::shared_ptr<const MotionSignature>> signatures_;
    std::map<std::pair<int64_t, int64_t>, Motion> motions_;
    int64_t latest_ = 0;
    size_t kept_;
    int32_t threads_;
};

class NeighbourAligner {
public:
    // threads: the passes' thread count; cache: one shared with other aligners of the run.
    explicit NeighbourAligner(int32_t threads, std::shared_ptr<MotionCache> cache = nullptr)
        : cache_(cache ? std::move(cache) : std::make_shared<MotionCache>(threads)), threads_(threads) {}

    // sources: the current frame, then the previous and the next one (as the filter takes
    // them), numbers: their frame numbers. Returns them with the neighbours moved onto the
    // current frame and, with `exposure`, brought to its exposure (the gains measured on the
    // moved neighbours), then their uncovered pixels filled; valid until the next call.
    // Fewer than three sources come back as they are.
    std::vector<const Frame*> align(const std::vector<const Frame*>& sources, const std::vector<int64_t>& numbers,
                                    ExposureMatcher* exposure = nullptr);

    // The motions of the last call's previous and next neighbour, and whether it had any.
    Motion previousMotion() const { return motion_[0]; }
    Motion nextMotion() const { return motion_[1]; }
    bool aligned() const { return hadNeighbours_; }
    // The last call's frame centre, where the report gives a turned neighbour's shift.
    float centreX() const { return centreX_; }
    float centreY() const { return centreY_; }
    const std::shared_ptr<MotionCache>& cache() const { return cache_; }

private:
    std::shared_ptr<MotionCache> cache_;
    Frame moved_[2];
    Motion motion_[2];
    bool hadNeighbours_ = false;
    float centreX_ = 0.0f, centreY_ = 0.0f;
    int32_t threads_;
};

// Where a neighbour's pixel is not covered (outside `covered`), it becomes the other
// neighbour's pixel where that one's `otherCovered` holds it, else the current frame's.
void fillUncovered(const Frame& current, Frame& neighbour, const Covered& covered, const Frame& other,
                   const Covered& otherCovered, int32_t threads);

}  // namespace zelquin::cli
