#pragma once

#include <cstddef>
#include <cstdint>

namespace zelquin {

// One frame of 32-bit pixels: bytes blue, green, red and a fourth byte that the engine
// never reads or writes. Row y starts at pixels + y * pitch; the pitch is signed (negative
// for frames stored bottom-up) and may exceed 4 * width (padded rows), whose extra bytes
// are never touched.
struct FrameView {
    uint8_t* pixels = nullptr;
    ptrdiff_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The three frames of one call: the current frame (read, and overwritten in place with the
// output) and its two neighbours (read only), sharing one pitch and one size.
struct FrameTriple {
    uint8_t* current = nullptr;
    const uint8_t* previous = nullptr;
    const uint8_t* next = nullptr;
    ptrdiff_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;

    FrameView currentView() const { return {current, pitch, width, height}; }
};

// Byte address of pixel (x, y) of a frame whose row 0 starts at row0. Formed in the
// pointer's width, so y * pitch never overflows 32-bit arithmetic.
inline const uint8_t* pixelAt(const uint8_t* row0, ptrdiff_t pitch, int32_t x, int32_t y) {
    return row0 + static_cast<ptrdiff_t>(y) * pitch + 4 * static_cast<ptrdiff_t>(x);
}

inline uint8_t* pixelAt(uint8_t* row0, ptrdiff_t pitch, int32_t x, int32_t y) {
    return row0 + static_cast<ptrdiff_t>(y) * pitch + 4 * static_cast<ptrdiff_t>(x);
}

}  // namespace zelquin
