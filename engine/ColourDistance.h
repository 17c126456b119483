#pragma once

#include <cstdint>

namespace zelquin {

// The squared colour distance of the detection, in 32-bit integers: the sum of the squared
// differences of blue, green and red (the fourth byte never counts). The reference, the
// scalar kernels and the vector kernels' tails all use this one rule.
inline int32_t colourDistanceSq(const uint8_t* pixel, int32_t blue, int32_t green, int32_t red) {
    const int32_t db = blue - pixel[0];
    const int32_t dg = green - pixel[1];
    const int32_t dr = red - pixel[2];
    return dr * dr + dg * dg + db * db;
}

inline int32_t colourDistanceSq(const uint8_t* a, const uint8_t* b) {
    return colourDistanceSq(a, b[0], b[1], b[2]);
}

}  // namespace zelquin
