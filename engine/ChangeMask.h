#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelquin {

// Number of pixels of a width x height frame, formed in size_t so it cannot overflow;
// a negative width or height counts as 0.
inline size_t pixelCount(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Index of pixel (x, y) in a mask of the given width, formed in size_t.
inline size_t maskIndex(int32_t x, int32_t y, int32_t width) {
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

// One byte per pixel, row after row (pixel (x, y) at y * width + x); mask row y belongs to
// frame row y whatever the sign of the pitch. After detection every byte is 0 or 1 and 1
// marks a transient pixel. The bytes are left uninitialised: the pass that fills a mask
// writes every byte. Allocation failure throws std::bad_alloc.
class ChangeMask {
public:
    ChangeMask(int32_t width, int32_t height)
        : size_(pixelCount(width, height)), bytes_(new uint8_t[size_]) {}

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace zelquin
