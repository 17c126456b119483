#pragma once

// A frame moved by a sub-pixel translation, or turned and scaled as well, for the neighbours
// brought onto the current frame's geometry (--align): Catmull-Rom bicubic (a = -1/2, four
// taps a side), first down the columns, then along the row, each pass clamped to the two
// samples nearest the position, so that no edge gains a halo or a colour neither side of it
// has; rounded to the nearest level, 8 or 16 bits. A translation takes the same fractions at
// every pixel and runs as two separable passes over the frame; a turn takes its own at each.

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

// A similarity: what a frame holds at (x, y) comes from its source at
// (x + dx + a x - b y, y + dy + b x + a y), a turn by atan2(b, 1 + a) scaled by |(1 + a, b)|
// and a translation; a = b = 0 is the translation (dx, dy).
struct Motion {
    float dx = 0.0f, dy = 0.0f;
    float a = 0.0f, b = 0.0f;

    Motion() = default;
    Motion(Translation t) : dx(t.dx), dy(t.dy) {}  // NOLINT: a translation is a motion
    Motion(float dx_, float dy_, float a_, float b_) : dx(dx_), dy(dy_), a(a_), b(b_) {}
    bool isTranslation() const { return a == 0.0f && b == 0.0f; }
    bool isZero() const { return isTranslation() && dx == 0.0f && dy == 0.0f; }
    Translation translation() const { return {dx, dy}; }
    // Where the source of pixel (x, y) lies, in the order the resampling computes it.
    void sourceOf(float x, float y, float& sx, float& sy) const {
        sx = x + ((dx + a * x) - b * y);
        sy = y + ((dy + b * x) + a * y);
    }
    // The displacement at (x, y).
    Translation at(float x, float y) const {
        float sx, sy;
        sourceOf(x, y, sx, sy);
        return {sx - x, sy - y};
    }
};

// The motion that undoes `m`: where m takes the source of (x, y) from (x', y'), the result
// takes the source of (x', y') from (x, y). A translation is negated exactly.
Motion inverse(const Motion& m);

// The weights of the taps at -1, 0, 1 and 2 from floor(position), for its fraction in [0, 1).
std::array<float, 4> cubicWeights(float fraction);

// out(x, y) = in(x + dx, y + dy), any depth; positions past the edges read the edge's pixels.
// Runs the AVX2 passes where the CPU has them and `level` allows them (the same bytes as the
// portable ones, which tests compare).
// threads: the passes' thread count.
void translateFrame(const Frame& in, Translation move, Frame& out, int32_t threads,
                    EngineLevel level = kHighestEngineLevel);

// out(x, y) = in at the source position `move` gives (x, y), any depth, each pixel with its
// own taps; positions past the edges read the edge's pixels. Each pixel's samples are one
// vector where the CPU has AVX2 and `level` allows it (the same bytes as the portable code,
// which tests compare). threads: the rows' thread count.
void warpFrame(const Frame& in, const Motion& move, Frame& out, int32_t threads,
               EngineLevel level = kHighestEngineLevel);

// The pixels of a moved frame whose source position lies inside its source. For a
// translation, x in [x0, x1) and y in [y0, y1) (empty when the move exceeds the frame); for
// a turn, the pixels whose source position `move` gives lies within the frame's edges.
struct Covered {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool turned = false;
    Motion move;                   // with `turned`
    int32_t width = 0, height = 0;  // with `turned`: the source's size
    bool contains(int32_t x, int32_t y) const {
        if (!turned) return x >= x0 && x < x1 && y >= y0 && y < y1;
        float sx, sy;
        move.sourceOf(float(x), float(y), sx, sy);
        return sx >= 0.0f && sy >= 0.0f && sx <= float(width - 1) && sy <= float(height - 1);
    }
    // Whether every pixel of a width x height frame is covered.
    bool coversAll(int32_t w, int32_t h) const;
};
Covered coveredBy(int32_t width, int32_t height, Translation move);
Covered coveredBy(int32_t width, int32_t height, const Motion& move);

// A float image (width x height, rows packed) moved the same way, into out (same layout).
void translatePlane(const float* in, int32_t width, int32_t height, Translation move, float* out);

}  // namespace zelquin::cli
