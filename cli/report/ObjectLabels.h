#pragma once

// The 8-connected groups of set bytes in a mask, found in one pass over its rows.

#include <cstdint>
#include <vector>

#include "report/FrameStats.h"

namespace zelquin::cli {

struct LabelledObjects {
    std::vector<ObjectBox> objects;  // largest first (then top to bottom, left to right)
    int64_t moreObjects = 0;         // groups beyond the `limit` listed
    int64_t pixels = 0;              // set bytes in the mask
};

// mask: width * height bytes, row y at y * width, non-zero = set. Lists at most `limit`
// groups. A labeller keeps its buffers from frame to frame; one thread at a time uses it.
class ObjectLabeller {
public:
    LabelledObjects label(const uint8_t* mask, int32_t width, int32_t height,
                          size_t limit = kMaxObjectsPerFrame);

private:
    struct Run {
        int32_t begin, end;  // [begin, end) of one row
        int32_t y;
    };
    int32_t find(int32_t run);

    std::vector<Run> runs_;
    std::vector<int32_t> parent_;
};

}  // namespace zelquin::cli
