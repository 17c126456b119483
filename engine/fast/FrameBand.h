#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zelquin::fast {

// Where the detection reads rows of the three 8-bit frames: row y of the current frame at
// current + (y - currentFirst) * pitch, row y of a neighbour at previous (or next) +
// (y - neighbourFirst) * pitch. The whole frames have both firsts 0; a band holds the
// current frame's rows it detects and the neighbours' rows their search windows reach.
struct FrameBand {
    const uint8_t* current = nullptr;
    const uint8_t* previous = nullptr;
    const uint8_t* next = nullptr;
    ptrdiff_t pitch = 0;
    int32_t currentFirst = 0;
    int32_t neighbourFirst = 0;

    const uint8_t* currentRow(int32_t y) const { return current + ptrdiff_t(y - currentFirst) * pitch; }
    const uint8_t* previousRow(int32_t y) const { return previous + ptrdiff_t(y - neighbourFirst) * pitch; }
    const uint8_t* nextRow(int32_t y) const { return next + ptrdiff_t(y - neighbourFirst) * pitch; }
};

// The rows of a band, formed when the detection reaches them: the current frame's rows
// first .. end - 1 and the neighbours' rows neighbourFirst .. neighbourEnd - 1. The band
// stays valid until the next call.
using BandSource =
    std::function<FrameBand(int32_t first, int32_t end, int32_t neighbourFirst, int32_t neighbourEnd)>;

}  // namespace zelquin::fast
