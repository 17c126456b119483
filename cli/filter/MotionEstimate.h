#pragma once

// The camera's motion between two frames, to a small fraction of a pixel, for --align: a
// global translation, or a similarity where the camera turns or zooms. Three steps, each robust to what moves on its own (birds, a drifting
// cloud, a flash, which changes brightness and not geometry):
//  1. phase correlation of the two frames' luma reduced to about 320 pixels across: the
//     coarse shift, up to half the frame;
//  2. phase correlation of nine full-resolution tiles (a 3 x 3 grid), the other frame's tiles
//     taken at the coarse shift: a shift per tile, kept where its peak is clear (a tile of
//     plain sky has none);
//  3. a few Gauss-Newton steps per kept tile on the luma itself (each tile's brightness and
//     contrast matched first, pixels that disagree far more than the rest left out), then
//     the mean of the tiles that agree with the tiles' median;
//  4. a similarity fitted to the tiles that agree with it (a camera that rolls or zooms moves
//     the tiles by different amounts), used where it matters to the repair.
// The result depends on the two frames alone, so a part of a clip moves its neighbours as
// the whole run does.

#include <memory>
#include <optional>
#include <vector>

#include "filter/PhaseCorrelation.h"
#include "filter/Resample.h"
#include "frames/Frame.h"

namespace zelquin::cli {

// What the estimate keeps of one frame (a few megabytes whatever its size): made once, used
// for every pair the frame is in.
class MotionSignature {
public:
    // threads: the passes' thread count.
    MotionSignature(const Frame& frame, int32_t threads);

    struct Tile {
        int32_t x = 0, y = 0;       // its top-left pixel in the frame
        std::vector<float> luma;       // size x size
        std::vector<uint8_t> clipped;  // size x size, 1 where a sample may be clipped
        std::unique_ptr<Spectrum> spectrum;
    };

    int32_t width = 0, height = 0;
    int32_t reduction = 1;  // the coarse image's pixel is reduction x reduction pixels of the frame
    std::unique_ptr<Spectrum> coarse;  // null for a frame too small to estimate on
    int32_t tileSize = 0;
    std::vector<Tile> tiles;
};

// The motion from `reference` to `other` (a frame of the same size and depth): other at the
// source position the motion gives (x, y) shows what reference shows at (x, y). A
// translation, unless the tiles that agree show a turn or a zoom that moves the frame's
// corners by a fifth of a pixel or more (see turnOf). Zero where the frames share no clear
// structure (flat frames, a frame too small), and a translation's components below a
// twentieth of a pixel are zero, so that a still camera leaves its neighbours as they are.
Motion estimateMotion(const MotionSignature& reference, const Frame& other, const MotionSignature& otherSignature,
                      int32_t threads);

// A tile's centre in the reference frame and its shift to the other frame.
struct TileShift {
    float x = 0.0f, y = 0.0f;
    Translation move;
};

// The similarity (a turn and a scale about the centre of a width x height frame, and a
// translation) that the tiles agreeing with it best fit in least squares, the agreeing ones
// chosen from the similarities of every pair of tiles; none where too few agree, where it
// moves the frame's corners too little for the repair to see, or where it fits the tiles
// little better than their mean shift (the translation then serves).
std::optional<Motion> turnOf(const std::vector<TileShift>& tiles, int32_t width, int32_t height);

}  // namespace zelquin::cli
