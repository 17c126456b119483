#pragma once

#include <cstddef>
#include <cstdint>

#include <vector>

#include "Engine.h"
#include "FrameOptions.h"
#include "FrameQuantities.h"
#include "FrameView.h"
#include "ObjectGrowth.h"
#include "RepairWeight.h"

// The reference passes of one frame, in the order processReferenceFrame runs them: the
// engine's plain statement of every output byte, which the fast passes must match and
// which nothing tunes for speed. Each is one parallel loop over the rows (forEachRow) and
// writes only the output of the row it is on. Frames share one signed pitch and one size;
// only the blue, green and red bytes of the 4 * width pixel bytes of a row are read or
// written. A height below 1 or a width below 1 reads and writes nothing.
namespace zelquin {

// Least squared colour distance (32-bit) between (blue, green, red) and the pixels of frame
// in the window of half-size reach around (x, y), clamped to the frame; starts at and never
// exceeds kColourSearchCap (1000), and is that cap for an empty window. The bounds are formed in 64 bits, so any
// reach is defined: INT32_MAX searches the whole frame, a negative reach nothing (except in
// a frame of one pixel, where the clamped window is that pixel).
int32_t nearestColourDistance(const uint8_t* frame, int32_t x, int32_t y, int32_t reach,
                              int32_t blue, int32_t green, int32_t red, ptrdiff_t pitch,
                              int32_t width, int32_t height);

// Fills every byte of mask (width * height) with 1 where the current pixel's colour lies
// farther than thresholdSq from the previous pixel at its place and from every pixel of
// both neighbours' search windows, else 0.
void detectTransients(uint8_t* mask, int32_t thresholdSq, int32_t searchReach,
                      const FrameTriple& frames);

// Squared distance from (x, y) to the nearest marked byte of mask: 0 if (x, y) is marked,
// else the least dx^2 + dy^2 within the window of half-size ceil(reach) (clamped to the
// mask) that is below the starting value trunc((reach * reach) * reach), else that value.
int32_t nearestMaskDistance(const uint8_t* mask, int32_t x, int32_t y, float reach,
                            int32_t width, int32_t height);

// The distance both callers use: 0 for a marked pixel, the search's distance where it found
// a marked pixel below its starting value, else kOutOfReach. With a reach below 1.2599211
// the starting value is 0 or 1, which would otherwise read as a distance for every pixel.
int32_t maskDistanceInReach(const uint8_t* mask, int32_t x, int32_t y, float reach,
                            int32_t width, int32_t height);

// Rewrites the current frame in place: view 1 paints the marked pixels red; view 2 shows
// the repair weight as grey; every other view blends each pixel toward the average of
// previous and next by its weight. View, squares and radii come from q.
void repairPass(const uint8_t* mask, const FrameQuantities& q, const FrameTriple& frames);

// Writes every byte of grownMask: 1 where maskDistanceInReach(changeMask, ..., reachSq)
// found a distance of at most reachSq, else 0.
void growMask(uint8_t* grownMask, const uint8_t* changeMask, float reachSq, int32_t width,
              int32_t height);

// Paints red (blue 0, green 0, red 255) every pixel outside the grown mask that touches it
// at a side or a corner. Reads only the grown mask to decide.
void outlinePass(const uint8_t* grownMask, const FrameView& frame);

// The buffers of the reference frame, owned by the engine and grown to the largest frame
// (std::bad_alloc before any pixel is written). The passes write every byte they read.
struct ReferenceBuffers {
    std::vector<uint8_t> mask, grown;
    std::vector<float> weights;  // per team thread: one row
    GrowthBuffers growth;
};

// The reference frame: detection (less what the options' region drops), then the passes
// the view asks for, each on every row.
void processReferenceFrame(const FrameQuantities& q, const FrameTriple& frames,
                           const FrameOptions& options, ReferenceBuffers& buffers);

// The view-0 repair weights of the frame, decided as processReferenceFrame decides them,
// handed row by row; the frames are only read. Every row comes, zero weights included.
void referenceWeightRows(const FrameQuantities& q, const FrameTriple& frames,
                         const FrameOptions& options, const WeightRowSink& sink,
                         ReferenceBuffers& buffers);

// The number of pixels the reference detection marks (after the region); with a mask, also
// the mask (width * height bytes of 0 and 1; 2 for a grown pixel).
int64_t referenceDetectedCount(const FrameQuantities& q, const FrameTriple& frames,
                               const FrameOptions& options, ReferenceBuffers& buffers, uint8_t* mask);

}  // namespace zelquin
