#pragma once

// The boxes of --keep: per output frame, rectangles whose detected pixels are dropped
// before the repair, as --protect drops them, so that a wanted transient (a meteor, a
// lightning bolt) stays. Read from a CSV file (header frame,x,y,width,height) or from a
// JSON report, whose objects marked "keep": true are kept.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FrameOptions.h"

namespace zelquin::cli {

struct KeepBox {
    int64_t frame = 0;
    int64_t x = 0, y = 0, width = 0, height = 0;  // may reach past the frame
    std::string where;                            // "FILE:LINE" or "FILE: frames[i].objects[j]"
};

class KeepBoxes {
public:
    void add(KeepBox box) { byFrame_[box.frame].push_back(std::move(box)); }
    bool empty() const { return byFrame_.empty(); }
    // The boxes of output frame n (none: an empty list).
    const std::vector<KeepBox>& of(int64_t n) const;
    // The box with the highest frame number (the boxes must not be empty).
    const KeepBox& last() const { return byFrame_.rbegin()->second.front(); }
    size_t size() const;

private:
    std::map<int64_t, std::vector<KeepBox>> byFrame_;
};

// Reads --keep FILE: JSON when the name ends in .json, else CSV. Throws Error naming the
// file and the line (or the JSON element) of the first fault: a missing or extra column, a
// non-number, a negative or zero size, a negative frame, no boxes at all.
KeepBoxes loadKeepBoxes(const std::string& path);

// Throws Error when a box's frame lies outside a clip of frameCount frames.
void checkKeepFrames(const KeepBoxes& boxes, int64_t frameCount);

// The region of output frame n with its boxes added: the boxes clipped to the frame join a
// --protect region (or a fresh one), or are cut out of an --only region. `region` is the
// run's own (null without one); returns the options to run frame n with, pointing into
// `scratch` when frame n has boxes, else `base` unchanged.
FrameOptions keepRegion(const KeepBoxes& boxes, int64_t n, const FrameOptions& base, int32_t width,
                        int32_t height, std::vector<uint8_t>& scratch);

}  // namespace zelquin::cli
