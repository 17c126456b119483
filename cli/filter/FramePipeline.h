#pragma once

// The filter's step of a run: the sources of output frame n (the frames the filter asks for,
// or the scene-aware neighbours of --max-marked, moved onto the frame's geometry with --align
// and brought to its exposure with --match-exposure), and the output frame made from them.

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "FilterSettings.h"
#include "filter/Alignment.h"
#include "filter/ExposureMatch.h"
#include "filter/FrameFilter.h"
#include "SceneChoice.h"
#include "filter/SceneTracker.h"
#include "frames/Frame.h"
#include "input/FrameInterval.h"
#include "input/FrameWindow.h"

namespace zelquin::cli {

// What the options beyond the filter's own requests do to the sources of a frame: the
// scene-aware neighbours of --max-marked, the motion compensation of --align and the
// exposure match of --match-exposure, each for every pair of --gap (flags, cuts and ends
// decided with that pair's gap).
struct NeighbourPlan {
    int64_t gap = 1;  // the largest
    std::vector<int64_t> gaps{1};
    int32_t threads = 1;  // the engine's thread count
    std::vector<std::unique_ptr<SceneTracker>> scenes;          // one per gap with --max-marked
    std::vector<std::unique_ptr<ExposureMatcher>> exposures;    // one per gap with --match-exposure
    std::vector<std::unique_ptr<NeighbourAligner>> aligners;    // one per gap with --align (one motion cache)
    SceneTracker* scene = nullptr;                              // the nearest pair's, which flags a frame
    ExposureMatcher* exposure = nullptr;                        // the nearest pair's, which the report gives
    NeighbourAligner* aligner = nullptr;                        // the nearest pair's, which the report gives

    NeighbourPlan(const FilterChoice& choice, const FilterSettings& settings, FrameWindow& window);

    // The sources of a frame (the current one first, then each pair's previous and next
    // frame) brought onto it, pair by pair: moved, then matched. A frame without neighbours
    // clears what the report gives of the last one.
    std::vector<const Frame*> adjust(std::vector<const Frame*> sources, const std::vector<int64_t>& numbers);

    // Frame n is made: the scene choice's counts rest until the next frame.
    void rest();

    // The frames before n a streaming run still needs once frame n is written.
    int64_t keptBefore() const { return scene ? choiceSpan(gap).before : gap; }

    // The report's fields of frame n, just made: "flagged" and "cut" (a new scene starts at
    // it) with --max-marked, the motion its neighbours were moved by with --align (x, y in
    // pixels), the gains that matched them with --match-exposure (red, green, blue); no
    // motion or gains where the frame was kept.
    nlohmann::ordered_json reportFields(int64_t n, bool flagged) const;
};

// With --whole, the report's counts of the growth: the pixels grown, the objects grown and
// capped, and whether the frame's bound stopped it (a cut, a flash, noise).
void addWholeFields(nlohmann::ordered_json& fields, const FrameFilter& host);

// The first and last input frames output frame n is made from: those the filter asks for
// and, with --max-marked, those its neighbour choice reads (before the clip's end is known,
// numbers past it stand for the last frame). A range, and a preview, start reading there.
FrameInterval inputFramesOf(FrameFilter& host, const FilterChoice& choice, int64_t n);

// Output frame n from the frames the filter asks for (8-bit or deep, as the current frame);
// returns those frames, or the current frame alone where the scene choice keeps it unchanged
// (kept set).
std::vector<const Frame*> filterFrame(FrameFilter& host, FrameWindow& window, int64_t n, Frame& output,
                                      NeighbourPlan& plan, bool& kept);

}  // namespace zelquin::cli
