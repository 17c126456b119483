#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelquin::fast {

// The colour range of the search windows along one row, for rows where most pixels changed
// (a cut, dense noise): a colour more than t = isqrt(thresholdSq) away in one channel from
// every pixel of a window cannot lie within the threshold of any of them, so its window
// needs no scan. The range is the per-channel minimum and maximum over the window's rows,
// gathered per tile of columns; a window's range is taken over the tiles it touches, a
// superset of its own, so a rejection is always right.
class WindowColourRange {
public:
    static constexpr int32_t kTile = 16;

    void reserve(int32_t width);
    // The ranges for the window rows y0 .. y1 (not empty) of the frame at row0.
    void gather(const uint8_t* row0, ptrdiff_t pitch, int32_t width, int32_t y0, int32_t y1);
    // True when `colour` lies more than `reach` (per channel) outside the range of columns
    // x0 .. x1 (not empty).
    bool rulesOut(const uint8_t* colour, int32_t x0, int32_t x1, int32_t reach) const;
    // False when no colour at all can be ruled out with this reach: every tile's range
    // comes within reach of both ends in every channel (noise, say).
    bool canRuleOut(int32_t reach) const;

private:
    std::vector<uint8_t> columnLow_, columnHigh_;  // 4 bytes a column, as the pixels
    std::vector<uint8_t> tileLow_, tileHigh_;      // 4 bytes a tile
    int32_t tiles_ = 0;
};

}  // namespace zelquin::fast
