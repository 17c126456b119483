#pragma once

#include <cstdint>
#include <vector>

#include "RepairWeight.h"

namespace zelquin::fast {

// The detection result as the fast passes keep it: mask rows are valid only where
// rowMarked says the row holds a detected pixel (other rows are not written at all), and
// markedRows lists those rows in ascending order.
struct MarkedMask {
    const uint8_t* mask = nullptr;       // width * height bytes, row y at y * width
    const uint8_t* rowMarked = nullptr;  // height flags
    const int32_t* markedRows = nullptr;
    int32_t markedRowCount = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Scratch of one thread for rowDistances, kept from frame to frame.
struct DistanceScratch {
    std::vector<uint16_t> columnRows;  // per column: rows to the nearest detected pixel
    std::vector<int32_t> hull;         // columns of the parabolas on the lower envelope
    std::vector<double> hullFrom;      // where each of them starts to be the lowest
    void reserve(int32_t width);
};

// Exact squared distance from each pixel of row y to the nearest detected pixel, written to
// distance[0 .. width): the value where it is at most maxDistance, kOutOfReach elsewhere. radius
// is isqrt(maxDistance). Separable: the nearest detected row per column within radius,
// then the lower envelope of the parabolas (x - c)^2 + rows(c)^2 over the columns, so the
// cost per row does not grow with the radius beyond the detected rows it passes. Returns
// false (distance untouched) when no pixel of the row is within maxDistance.
bool rowDistances(const MarkedMask& marks, int32_t y, int32_t radius, int32_t maxDistance,
                  DistanceScratch& scratch, int32_t* distance);

// True when some detected row lies within radius rows of y.
bool rowNearMarks(const MarkedMask& marks, int32_t y, int32_t radius);

}  // namespace zelquin::fast
