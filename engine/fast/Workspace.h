#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ColourPresence.h"
#include "FrameView.h"
#include "MaskDistanceRow.h"
#include "ObjectGrowth.h"
#include "WindowColourRange.h"

namespace zelquin::fast {

// Bytes that are written before they are read, so growing them neither clears them nor
// faults in their pages: a mask of which a frame writes only the rows that hold marks
// costs a fresh engine only those rows.
class UnclearedBytes {
public:
    // At least `size` bytes, the old ones dropped where it grows; may throw std::bad_alloc.
    void reserve(size_t size) {
        if (size <= size_) return;
        bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size);
        size_ = size;
    }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

// Everything a fast frame needs besides its pixels, owned by one engine and kept from frame
// to frame, so that steady-state frames allocate nothing and fault in no fresh pages. A
// frame of another size (or more threads) grows it; nothing else allocates.
struct Workspace {
    UnclearedBytes mask, grown;  // rows written where rowMarked, rowGrown say so
    std::vector<uint8_t> rowMarked, rowGrown;
    std::vector<uint8_t> rowChanged;  // per row: whether a pixel differs from the previous frame's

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
