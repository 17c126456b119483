#include "frames/Frame.h"

#include <algorithm>

namespace zelquin::cli {

int64_t countChangedPixels(const Frame& a, const Frame& b) {
    int64_t changed = 0;
    if (a.deep || b.deep) {
        const size_t samples = std::min(a.pixels.size(), b.pixels.size()) / 2;
        const uint16_t* p = a.samples();
        const uint16_t* q = b.samples();
        for (size_t i = 0; i + 4 <= samples; i += 4)
            changed += (p[i] != q[i]) | (p[i + 1] != q[i + 1]) | (p[i + 2] != q[i + 2]);
        return changed;
    }
    const size_t n = std::min(a.pixels.size(), b.pixels.size());
    const uint8_t* p = a.pixels.data();
    const uint8_t* q = b.pixels.data();
    for (size_t i = 0; i + 4 <= n; i += 4)
        changed += (p[i] != q[i]) | (p[i + 1] != q[i + 1]) | (p[i + 2] != q[i + 2]);
    return changed;
}

}  // namespace zelquin::cli
