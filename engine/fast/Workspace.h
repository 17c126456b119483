#pragma once

#include <cstdint>
#include <vector>

#include "ColourPresence.h"
#include "FrameView.h"
#include "MaskDistanceRow.h"
#include "ObjectGrowth.h"
#include "WindowColourRange.h"

namespace zelquin::fast {

// Everything a fast frame needs besides its pixels, owned by one engine and kept from frame
// to frame, so that steady-state frames allocate nothing and fault in no fresh pages. A
// frame of another size (or more threads) grows it; nothing else allocates.
struct Workspace {
    std::vector<uint8_t> mask, grown;
    std::vector<uint8_t> rowMarked, rowGrown;
    std::vector<int32_t> markedRows;
    std::vector<std::vector<int32_t>> columns;    // per team thread: one row's columns
    std::vector<std::vector<int32_t>> distances;  // per team thread: one row's distances
    std::vector<std::vector<float>> weights;      // per team thread: one row's weights
    std::vector<DistanceScratch> scratch;         // per team thread
    std::vector<WindowColourRange> previousRange, nextRange;  // per team thread
    std::vector<int32_t> rangeRest;  // per team thread: rows to go without ranges
    ColourPresence previousColours, nextColours;
    GrowthBuffers growth;

    // Grows every buffer for a frame of f's size on a team of `threads`; may throw
    // std::bad_alloc, before any pixel is written.
    void reserve(const FrameTriple& f, int32_t threads, bool presence, bool outline);
};

}  // namespace zelquin::fast
