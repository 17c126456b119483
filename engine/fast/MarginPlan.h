#pragma once

#include <cstdint>

#include "FrameQuantities.h"

namespace zelquin::fast {

// How far from a detected pixel the repair (or the grown mask) can reach, so that an exact
// distance transform limited to that distance decides every pixel as the reference's
// windowed search does.
//
// The reference answers d for a pixel when its window holds a detected pixel at d below the
// search's starting value, and "out of reach" otherwise. Let maxDistance be the largest d
// that can still matter: at most reachSq as a float (beyond it nothing is grown) and below
// the starting value (from there on nothing is within reach). If every distance up to
// maxDistance lies inside the window (its half-size ceil(reachSq) is at least
// radius = isqrt(maxDistance)) and every distance beyond weighs 0, then the exact distance
// where it is at most maxDistance, and "out of reach" elsewhere, gives every pixel the
// reference's weight and growing decision. That holds for every finite, non-negative pair
// of radii (and small or zero radii, where only the detected pixels themselves count);
// plan() checks it for the actual quantities, so whatever it declines runs on the
// reference.
struct MarginPlan {
    bool exact = false;       // the conditions above hold
    int32_t maxDistance = 0;  // largest squared distance that can get a weight or be grown
    int32_t radius = 0;       // isqrt(maxDistance): the reach in rows and columns
};

// frameWidth, frameHeight bound the distances that can occur at all.
MarginPlan planMargin(const FrameQuantities& q, int32_t frameWidth, int32_t frameHeight);

}  // namespace zelquin::fast
