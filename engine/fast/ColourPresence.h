#pragma once

#include <cstdint>
#include <vector>

#include "FrameView.h"

namespace zelquin::fast {

// Which 24-bit colours occur anywhere in a frame: one bit per colour (2 MiB). It answers
// "does a colour within the squared threshold occur in the frame" without a scan, which
// settles every search whose window is the whole frame and rules out early the large
// windows of a colour that is nowhere in the frame.
class ColourPresence {
public:
    // Sets the bits of every pixel of the frame (all rows, on the calling thread's team).
    void build(const uint8_t* row0, ptrdiff_t pitch, int32_t width, int32_t height);
    // True when some colour of the frame lies within thresholdSq (0 to 999) of `colour`.
    bool anyWithin(const uint8_t* colour, int32_t thresholdSq) const;
    // Reserves the bits (may throw std::bad_alloc); build does not allocate.
    void reserve() { bits_.resize(kWords); }

private:
    static constexpr size_t kWords = (size_t{1} << 24) / 64;
    bool rangeSet(uint32_t rowBase, int32_t blueFrom, int32_t blueTo) const;
    std::vector<uint64_t> bits_;
};

}  // namespace zelquin::fast
