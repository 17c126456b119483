#pragma once

// A frame moved by a sub-pixel translation, for the neighbours brought onto the current
// frame's geometry (--align): separable Catmull-Rom bicubic (a = -1/2, four taps a side), each
// pass clamped to the two samples nearest the position, so that no edge gains a halo or a
// colour neither side of it has; rounded to the nearest level, 8 or 16 bits.

#include <array>
#include <cstdint>

#include "EngineLevel.h"
#include "frames/Frame.h"

namespace zelquin::cli {

// A translation: what a frame holds at (x, y) comes from its source at (x + dx, y + dy).
struct Translation {
    float dx = 0.0f, dy = 0.0f;
    bool isZero() const { return dx == 0.0f && dy == 0.0f; }
};

// The weights of the taps at -1, 0, 1 and 2 from floor(position), for its fraction in [0, 1).
std::array<float, 4> cubicWeights(float fraction);

// out(x, y) = in(x + dx, y + dy), any depth; positions past the edges read the edge's pixels.
// Runs the AVX2 passes where the CPU has them and `level` allows them (the same bytes as the
// portable ones, which tests compare).
// threads: the passes' thread count.
void translateFrame(const Frame& in, Translation move, Frame& out, int32_t threads,
                    EngineLevel level = kHighestEngineLevel);

// The pixels of a moved frame whose source position lies inside its source: x in [x0, x1),
// y in [y0, y1) (empty when the move exceeds the frame).
struct Covered {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
Covered coveredBy(int32_t width, int32_t height, Translation move);

// A float image (width x height, rows packed) moved the same way, into out (same layout).
void translatePlane(const float* in, int32_t width, int32_t height, Translation move, float* out);

}  // namespace zelquin::cli
