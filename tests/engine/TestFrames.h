#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "FrameView.h"
#include "../TestRng.h"

namespace zelquin::test {

struct Rgb {
    uint8_t b = 0, g = 0, r = 0;
    bool operator==(const Rgb&) const = default;
};

inline void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(b" << int(c.b) << " g" << int(c.g) << " r" << int(c.r) << ")";
}

inline constexpr Rgb kRed{0, 0, 255};

// How a test frame lies in memory: rows packed, rows padded, or padded and bottom-up
// (negative pitch, row 0 at the highest address).
enum class Layout { TopDown, Padded, BottomUp };

inline const char* layoutName(Layout layout) {
    switch (layout) {
        case Layout::TopDown: return "TopDown";
        case Layout::Padded: return "Padded";
        case Layout::BottomUp: return "BottomUp";
    }
    return "?";
}

// A 32-bit frame for tests. Every fourth byte and every padding byte holds a sentinel, so a
// test can check that the engine never wrote them; the allocation is exact, so the
// sanitizers catch any access beyond the frame.
class FrameBuffer {
public:
    static constexpr int kPaddingBytes = 12;
    static constexpr uint8_t kPaddingSentinel = 0xEE;
    // Differs from frame to frame too, so a pass that let the fourth byte into a colour
    // comparison or a blend would show.
    uint8_t fourthSentinel(int32_t x, int32_t y) const { return uint8_t(salt_ + 3 * x + 5 * y); }

    FrameBuffer(int32_t width, int32_t height, Layout layout = Layout::TopDown,
                Rgb fill = {100, 100, 100})
        : width_(width), height_(height), bottomUp_(layout == Layout::BottomUp),
          salt_(nextSalt()) {
        const int32_t w = width > 0 ? width : 0;
        const int32_t h = height > 0 ? height : 0;
        stride_ = size_t(4) * w + (layout == Layout::TopDown ? 0 : kPaddingBytes);
        // Frames without pixels still get a few bytes, to show that none is touched.
        bytes_.assign(h > 0 && stride_ > 0 ? stride_ * h : 16, kPaddingSentinel);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                set(x, y, fill);
                address(x, y)[3] = fourthSentinel(x, y);
            }
        }
    }

    uint8_t* row0() { return bytes_.data() + (bottomUp_ && height_ > 0 ? stride_ * (height_ - 1) : 0); }
    const uint8_t* row0() const { return const_cast<FrameBuffer*>(this)->row0(); }
    ptrdiff_t pitch() const { return bottomUp_ ? -ptrdiff_t(stride_) : ptrdiff_t(stride_); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    Rgb at(int32_t x, int32_t y) const {
        const uint8_t* p = const_cast<FrameBuffer*>(this)->address(x, y);
        return {p[0], p[1], p[2]};
    }
    void set(int32_t x, int32_t y, Rgb c) {
        uint8_t* p = address(x, y);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    void fill(Rgb c) {
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) set(x, y, c);
    }

    // Colours row after row.
    std::vector<Rgb> colours() const {
        std::vector<Rgb> out;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) out.push_back(at(x, y));
        return out;
    }

    // Blue levels row after row (the grey of the weight view).
    std::vector<int> blues() const {
        std::vector<int> out;
        for (const Rgb& c : colours()) out.push_back(c.b);
        return out;
    }

    // True while no fourth byte and no padding byte has been written.
    bool sentinelsIntact() const {
        std::vector<bool> isPixel(bytes_.size(), false);
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                const size_t offset = size_t(const_cast<FrameBuffer*>(this)->address(x, y) - bytes_.data());
                if (bytes_[offset + 3] != fourthSentinel(x, y)) return false;
                isPixel[offset] = isPixel[offset + 1] = isPixel[offset + 2] = isPixel[offset + 3] = true;
            }
        }
        for (size_t i = 0; i < bytes_.size(); ++i)
            if (!isPixel[i] && bytes_[i] != kPaddingSentinel) return false;
        return true;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    uint8_t* address(int32_t x, int32_t y) { return row0() + ptrdiff_t(y) * pitch() + 4 * ptrdiff_t(x); }

    static uint8_t nextSalt() {
        static uint8_t salt = 0x40;
        return salt += 97;
    }

    int32_t width_, height_;
    bool bottomUp_;
    uint8_t salt_;
    size_t stride_ = 0;
    std::vector<uint8_t> bytes_;
};

// Number of set bytes of a mask.
inline int countSet(const std::vector<uint8_t>& mask) {
    int n = 0;
    for (uint8_t b : mask) n += b != 0;
    return n;
}


// The three frames of one call, as the passes take them; all share current's geometry.
inline FrameTriple triple(FrameBuffer& current, const FrameBuffer& previous, const FrameBuffer& next) {
    return {current.row0(), previous.row0(), next.row0(), current.pitch(), current.width(),
            current.height()};
}

}  // namespace zelquin::test
