#pragma once

#include <atomic>
#include <cstdint>

namespace zelquin {

// Where the repair may act, beyond what the plug-in offers (the command-line tool's masks).
enum class RegionMode : int32_t {
    Everywhere = 0,  // the plug-in's behaviour: the region is not read
    Protect = 1,     // detected pixels where the region is set are dropped
    Only = 2,        // detected pixels where the region is not set are dropped
};

// Whole objects, beyond the plug-in: the detected pixels are seeds, and each seed's object
// (its 8-connected pixels) is grown over the touching pixels that are not the scene at their
// place, so that the repair, its padding and its blend cover the whole object. A pixel is
// the scene, and is never grown, where
//   - the neighbours disagree there (squared distance of previous and next above lowSq):
//     the scene itself moves at that place (clouds, water, foliage, a cut);
//   - it lies within lowSq of the neighbours' mean (a ramp: exposure, a drifting edge);
//   - it lies within lowSq of a pixel of either neighbour within one pixel of its place (a
//     texture that moves by a pixel, as leaves in wind do).
// Any other pixel departs from the scene: strongly where by more than the detection's
// threshold (the body of a bird whose colour the detection found nearby, as beside a dark
// cloud), weakly where by less (a soft edge, a faint wing). Strong pixels join an object
// wherever they touch it; weak ones within maxSteps 8-connected steps of its seeds or strong
// pixels. The region bounds the growth as it bounds the detection.
// Objects the detection missed: a pixel that departs strongly and lies farther than the
// threshold from every pixel of both neighbours within seedReach of its place seeds an object
// of its own (after the detection's objects have grown), grown by the same rule; it is kept
// when it holds at least departureSeeds strong pixels (one alone is grain), and all its
// pixels count as grown. With dropMoving, an object of the detection none of whose seeds lies
// where the neighbours agree is the moving scene's (a leaf, a glint on water), not an object:
// its seeds are dropped.
// Bounds: an object grows by at most objectBase + objectPerSeed * seeds pixels (a departing
// object's strong pixels count as its seeds) and holds at most objectMost pixels in all; one
// that would pass either keeps its seeds alone (it is capped). Once the frame's grown pixels
// would pass frameMost, no further object grows; a frame with more than frameMost seeds (a
// cut, a flash, noise) grows nothing at all, and one with more than frameMost departing
// pixels seeds no object of its own.
struct WholeObjects {
    int32_t lowSq = -1;           // below 0: a quarter of the threshold's square (half the distance)
    int32_t maxSteps = 3;
    int32_t departureSeeds = 2;   // 0: the detection alone seeds
    int32_t seedReach = 3;
    bool dropMoving = true;
    int64_t objectBase = 64;
    int64_t objectPerSeed = 8;
    int64_t objectMost = 0;       // 0: width * height / 32, and at least 4096
    int64_t frameMost = 0;        // 0: width * height / 64, and at least 4096

    // Written by each frame: objects grown (those of the detection and those seeded by
    // departure), the pixels they grew, objects capped, objects dropped as the moving
    // scene's, and whether the frame's bound stopped the growth (or kept it from starting).
    int64_t objects = 0;
    int64_t grown = 0;
    int64_t capped = 0;
    int64_t dropped = 0;
    bool frameCapped = false;
};

// Options of one frame beyond the settings. The defaults give exactly processFrame.
struct FrameOptions {
    // width * height bytes, row y at y * width (mask row y belongs to frame row y); non-zero
    // marks the region. Dropped pixels are dropped right after detection, so neither they
    // nor their margin are repaired, and every view shows the frame as if they had never
    // been detected.
    const uint8_t* region = nullptr;
    RegionMode regionMode = RegionMode::Everywhere;
    // The caller's stop request: once it reads true (set from a signal handler or another
    // thread), the frame's row loops skip their remaining rows and the call returns with the
    // frame left part-way, for the caller to discard. Every thread of the frame sees it
    // within one block of rows.
    const std::atomic<bool>* stop = nullptr;
    // When set, receives the frame's detection after the region: width * height bytes, row
    // y at y * width, 1 where a pixel is detected (what the detected view paints), else 0,
    // every byte written. The frame's own bytes are the same with or without it.
    uint8_t* detected = nullptr;
    // When set, these width * height bytes (row y at y * width, non-zero = detected) stand
    // in for the engine's own detection, before the region drops its pixels.
    const uint8_t* marks = nullptr;
    // When set, the objects are grown (see WholeObjects), right after the region: the mask
    // then holds 1 for a seed and 2 for a grown pixel, in `detected` and in the detected
    // view, which paints grown pixels in kGrownColour. Its counts are written.
    WholeObjects* whole = nullptr;
};

// The row of FrameOptions::detected for frame row y, or null when the caller asked for none.
inline uint8_t* detectedRowOf(const FrameOptions& options, int32_t y, int32_t width) {
    if (options.detected == nullptr) return nullptr;
    return options.detected + static_cast<size_t>(y) * static_cast<size_t>(width);
}

// Whether the region keeps a detection at a pixel whose region byte is `regionByte`.
inline bool regionKeeps(uint8_t regionByte, RegionMode mode) {
    return mode == RegionMode::Everywhere || (regionByte != 0) == (mode == RegionMode::Only);
}

// Clears the bytes of one mask row that the region drops; a no-op for Everywhere or a null
// region row.
void dropOutsideRegion(uint8_t* maskRow, const uint8_t* regionRow, RegionMode mode, int32_t width);

// The region row of row y, or null where the region is not read.
inline const uint8_t* regionRowOf(const FrameOptions& options, int32_t y, int32_t width) {
    if (options.region == nullptr || options.regionMode == RegionMode::Everywhere) return nullptr;
    return options.region + static_cast<size_t>(y) * static_cast<size_t>(width);
}

}  // namespace zelquin
