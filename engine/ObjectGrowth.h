#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FrameOptions.h"
#include "FrameView.h"

// The growth of whole objects (FrameOptions::whole), one pass that both paths run on their
// detection mask after the region: the fast path and the reference hand it the same mask
// bytes, so the grown mask is the same on every level.
namespace zelquin {

// Values of a mask after the growth.
inline constexpr uint8_t kSeedPixel = 1;
inline constexpr uint8_t kGrownPixel = 2;

// A detection mask whose rows may be unwritten: where rowFlags is given, row y is read as
// all 0 while rowFlags[y] is 0 (the fast path writes only rows with marks), and a row the
// growth writes into is cleared and flagged first. Without rowFlags every row is written.
struct GrowthMask {
    uint8_t* bytes = nullptr;  // width * height, row y at y * width
    uint8_t* rowFlags = nullptr;
    // Where given: row y holds no pixel farther than the threshold from the previous frame's
    // at its place while rowChanged[y] is 0 (the detection's first test), so it holds no
    // pixel that departs strongly from the scene either and need not be searched for them.
    const uint8_t* rowChanged = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// What the growth keeps between frames: its queues, grown to the largest object it met
// (an object holds at most WholeObjects::objectMost pixels, so they stay bounded).
struct GrowthBuffers {
    struct Step {
        int32_t x, y, depth;
    };
    std::vector<Step> queue;     // the object being grown: its seeds and grown pixels
    std::vector<Step> grown;     // the object's grown pixels, undone when it is capped
    std::vector<Step> restore;   // pixels marked while the frame grows, set back at its end
    std::vector<int32_t> departures;  // per row: the pixels marked as departing from the scene
};

// Grows the objects of `mask` on the frames (the neighbours being those detection compared
// with), by the rule and bounds of *options.whole, and writes its counts there.
// thresholdSq: the detection's, from which a negative lowSq is derived.
void growObjects(const GrowthMask& mask, const FrameTriple& frames, const FrameOptions& options,
                 int32_t thresholdSq, GrowthBuffers& buffers);

}  // namespace zelquin
