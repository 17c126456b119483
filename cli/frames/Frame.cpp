#include "frames/Frame.h"

#include <algorithm>

namespace zelquin::cli {

namespace {

// Whether pixel i of two frames of 8-bit (or 16-bit) samples differs in blue, green or red.
template <typename Sample>
bool pixelDiffers(const Sample* p, const Sample* q, size_t i) {
    return (p[i] != q[i]) | (p[i + 1] != q[i + 1]) | (p[i + 2] != q[i + 2]);
}

template <typename Sample>
int64_t countChanged(const Sample* p, const Sample* q, size_t samples) {
    int64_t changed = 0;
    for (size_t i = 0; i + 4 <= samples; i += 4) changed += pixelDiffers(p, q, i);
    return changed;
}

template <typename Sample>
int64_t markChanged(const Sample* p, const Sample* q, int32_t width, int32_t height, ChangedBlocks& blocks) {
    int64_t changed = 0;
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = size_t(y) * size_t(width) * 4;
        uint8_t* flags = blocks.flags.data() + size_t(y >> blocks.shiftY) * size_t(blocks.columns);
        bool rowChanged = false;
        for (int32_t x = 0; x < width; ++x) {
            if (!pixelDiffers(p, q, row + size_t(x) * 4)) continue;
            ++changed;
            flags[x >> blocks.shiftX] = 1;
            rowChanged = true;
        }
        if (rowChanged) blocks.rowFlags[size_t(y >> blocks.shiftY)] = 1;
    }
    return changed;
}

}  // namespace

int64_t countChangedPixels(const Frame& a, const Frame& b) {
    if (a.deep || b.deep) return countChanged(a.samples(), b.samples(), std::min(a.pixels.size(), b.pixels.size()) / 2);
    return countChanged(a.pixels.data(), b.pixels.data(), std::min(a.pixels.size(), b.pixels.size()));
}

int64_t markChangedBlocks(const Frame& a, const Frame& b, int shiftX, int shiftY, ChangedBlocks& blocks) {
    blocks.shiftX = shiftX;
    blocks.shiftY = shiftY;
    const int32_t width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    blocks.columns = int32_t((int64_t(width) + (int64_t(1) << shiftX) - 1) >> shiftX);
    blocks.rows = int32_t((int64_t(height) + (int64_t(1) << shiftY) - 1) >> shiftY);
    blocks.flags.assign(size_t(blocks.columns) * size_t(blocks.rows), 0);
    blocks.rowFlags.assign(size_t(blocks.rows), 0);
    const int64_t changed = a.deep || b.deep ? markChanged(a.samples(), b.samples(), width, height, blocks)
                                             : markChanged(a.pixels.data(), b.pixels.data(), width, height, blocks);
    blocks.any = changed > 0;
    return changed;
}

}  // namespace zelquin::cli
