#pragma once

#include <cstdint>

namespace zelquin {

// The square search window of half-size r around (x, y), each bound clamped to the frame:
// columns x0 .. x1 and rows y0 .. y1, empty where x0 > x1 or y0 > y1. The bounds x - r and
// x + r are formed in 64 bits, so every r is defined: INT32_MAX covers the whole frame and
// a negative r leaves the window empty in every frame wider (taller) than one pixel.
struct WindowBounds {
    int32_t x0, x1, y0, y1;
};

inline int32_t clampBound(int64_t bound, int32_t last) {
    if (bound < 0) return 0;
    if (bound > last) return last;
    return static_cast<int32_t>(bound);
}

inline WindowBounds clampedWindow(int32_t x, int32_t y, int32_t r, int32_t width,
                                  int32_t height) {
    return {clampBound(int64_t{x} - r, width - 1), clampBound(int64_t{x} + r, width - 1),
            clampBound(int64_t{y} - r, height - 1), clampBound(int64_t{y} + r, height - 1)};
}

// True when every window of half-size r is the whole frame: r reaches across the frame in
// both directions (a strip whose width alone it spans still has windows of a few rows).
inline bool windowCoversFrame(int32_t r, int32_t width, int32_t height) {
    return int64_t{r} >= int64_t{width} - 1 && int64_t{r} >= int64_t{height} - 1;
}

}  // namespace zelquin
