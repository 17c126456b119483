#pragma once

// Frames for the harness and its callers: views of 32-bit XRGB frames of any pitch sign and
// padding, an owned frame buffer, and the pixel helpers tests and tools compare and fill with.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HarnessError.h"

namespace zelquin::harness {

// Frames: 32-bit pixels, bytes B, G, R, X. `pixels` is the address of row 0 (the top row);
// row y starts at pixels + y * pitch. A negative pitch stores rows bottom-up (the real
// host's pixmaps); |pitch| may exceed 4 * width (padded rows).

struct Frame {
    uint8_t* pixels = nullptr;
    ptrdiff_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct ConstFrame {
    const uint8_t* pixels = nullptr;
    ptrdiff_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;

    ConstFrame() = default;
    ConstFrame(const uint8_t* p, ptrdiff_t pt, int32_t w, int32_t h)
        : pixels(p), pitch(pt), width(w), height(h) {}
    ConstFrame(const Frame& f)  // NOLINT: a writable frame is readable
        : pixels(f.pixels), pitch(f.pitch), width(f.width), height(f.height) {}
};

enum class RowOrder { topDown, bottomUp };

// An owned frame. Padding bytes after each row are filled with `paddingByte` so that tests
// can see whether anything wrote them.
class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(int32_t width, int32_t height, RowOrder order = RowOrder::topDown,
                int32_t paddingBytes = 0, uint8_t paddingByte = 0xEE);

    Frame frame();
    ConstFrame frame() const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    ptrdiff_t pitch() const { return pitch_; }
    RowOrder order() const { return order_; }
    uint8_t* pixel(int32_t x, int32_t y);
    const uint8_t* pixel(int32_t x, int32_t y) const;
    // The whole buffer in memory order, padding included.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    size_t rowZeroOffset() const;

    std::vector<uint8_t> bytes_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    ptrdiff_t pitch_ = 0;
    RowOrder order_ = RowOrder::topDown;
};

// True when both frames have the same size and the same 4 * width pixel bytes in every row.
bool samePixels(ConstFrame a, ConstFrame b);
// Copies the 4 * width pixel bytes of every row; the sizes must match (HarnessError).
void copyPixels(ConstFrame from, Frame to);
// Fills every pixel byte (the fourth included) from a fixed pseudo-random sequence.
void fillRandom(Frame frame, uint64_t seed);

}  // namespace zelquin::harness
