/*
 * Lays out 32-bit frames in memory and compares, copies and fills them. The constructor fixes the
 * buffer size and the sign of the pitch; the views and pixel addresses then start from
 * rowZeroOffset and step by that pitch. The free functions step each frame by its own pitch, so
 * row order and padding do not affect their results.
 */
#include "Frames.h"

#include <algorithm>
#include <cstring>

namespace zelquin::harness {

FrameBuffer::FrameBuffer(int32_t width, int32_t height, RowOrder order, int32_t paddingBytes,
                         uint8_t paddingByte)
    : width_(width), height_(height), order_(order) {
    // Checked before the casts below, where a negative value would turn into a huge size_t.
    if (width < 0 || height < 0 || paddingBytes < 0)
        throw HarnessError("frame size and padding must not be negative");
    const size_t rowBytes = size_t(width) * 4;
    const size_t stride = rowBytes + size_t(paddingBytes);
    bytes_.assign(stride * size_t(height), 0);
    for (size_t y = 0; y < size_t(height); ++y)
        std::fill_n(bytes_.begin() + ptrdiff_t(y * stride + rowBytes), paddingBytes, paddingByte);
    pitch_ = order == RowOrder::topDown ? ptrdiff_t(stride) : -ptrdiff_t(stride);
}

// Row 0 is last in memory when bottom-up: 2 x 3 pixels with 4 padding bytes give a pitch of -12
// and offset 24, and row 2 lands at 0. Height 0 returns early because height_ - 1 would wrap.
size_t FrameBuffer::rowZeroOffset() const {
    if (order_ == RowOrder::topDown || height_ == 0) return 0;
    return size_t(height_ - 1) * size_t(-pitch_);
}

Frame FrameBuffer::frame() {
    return Frame{bytes_.data() + rowZeroOffset(), pitch_, width_, height_};
}

ConstFrame FrameBuffer::frame() const {
    return ConstFrame{bytes_.data() + rowZeroOffset(), pitch_, width_, height_};
}

uint8_t* FrameBuffer::pixel(int32_t x, int32_t y) {
    return bytes_.data() + rowZeroOffset() + ptrdiff_t(y) * pitch_ + 4 * ptrdiff_t(x);
}

const uint8_t* FrameBuffer::pixel(int32_t x, int32_t y) const {
    return bytes_.data() + rowZeroOffset() + ptrdiff_t(y) * pitch_ + 4 * ptrdiff_t(x);
}

bool samePixels(ConstFrame a, ConstFrame b) {
    if (a.width != b.width || a.height != b.height) return false;
    const size_t rowBytes = size_t(a.width) * 4;
    for (int32_t y = 0; y < a.height; ++y)
        if (std::memcmp(a.pixels + ptrdiff_t(y) * a.pitch, b.pixels + ptrdiff_t(y) * b.pitch,
                        rowBytes) != 0)
            return false;
    return true;
}

void copyPixels(ConstFrame from, Frame to) {
    if (from.width != to.width || from.height != to.height)
        throw HarnessError("copyPixels: frame sizes differ");
    const size_t rowBytes = size_t(from.width) * 4;
    // memmove, since a row may be copied onto itself.
    for (int32_t y = 0; y < from.height; ++y)
        std::memmove(to.pixels + ptrdiff_t(y) * to.pitch, from.pixels + ptrdiff_t(y) * from.pitch,
                     rowBytes);
}

// Bytes are drawn from the top row down and padding takes none, so one seed and size give the same
// picture in any layout.
void fillRandom(Frame frame, uint64_t seed) {
    uint64_t state = seed;
    auto nextByte = [&state]() {
        // splitmix64: the same sequence on every platform.
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint8_t((z ^ (z >> 31)) >> 56);
    };
    for (int32_t y = 0; y < frame.height; ++y) {
        uint8_t* row = frame.pixels + ptrdiff_t(y) * frame.pitch;
        for (int32_t i = 0; i < frame.width * 4; ++i) row[i] = nextByte();
    }
}

}  // namespace zelquin::harness
