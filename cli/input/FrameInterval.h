#pragma once

#include <cstdint>

namespace zelquin::cli {

// A range of frames resolved against a clip: first to last, inclusive.
struct FrameInterval {
    int64_t first = 0;
    int64_t last = 0;
    int64_t count() const { return last - first + 1; }
};

}  // namespace zelquin::cli
