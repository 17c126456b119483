#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineLevel.h"

namespace zelquin::fast {

// The row kernels of the fast detection pass, one table per level: the portable C++ ones,
// which a CPU-specific init overrides. Every kernel gives the same answer at every level.
// Pixels are B, G, R, X; the fourth byte is never read into a decision. Both kernels take
// a squared threshold from 0 to 999, where a channel difference of 32 or more already
// rules a colour out.
struct DetectKernels {
    // Writes to `changed` the columns x of one row whose squared colour distance between
    // `current` and `previous` at the same place exceeds thresholdSq; returns their count.
    int32_t (*changedColumns)(const uint8_t* current, const uint8_t* previous, int32_t width,
                              int32_t thresholdSq, int32_t* changed);
    // True when a pixel of the window (columns x0 .. x1 of rows y0 .. y1, none empty, of
    // the frame whose row 0 is at row0) lies within thresholdSq of `colour`. Rows are
    // searched from row `centre` outward: a colour that occurs nearby turns up first.
    bool (*windowHas)(const uint8_t* row0, ptrdiff_t pitch, int32_t x0, int32_t x1, int32_t y0,
                      int32_t y1, int32_t centre, const uint8_t* colour, int32_t thresholdSq);
};

// Largest t with t * t <= v, for 0 <= v < 1000: the most a colour channel may differ from a
// colour within the squared threshold v.
inline int32_t channelReachOf(int32_t v) {
    int32_t t = 0;
    while ((t + 1) * (t + 1) <= v) ++t;
    return t;
}

// Calls rowHas(y) for rows centre, centre - 1, centre + 1, centre - 2, ... within y0 .. y1
// (centre among them) until one answers true; returns whether one did.
template <class RowHas>
inline bool forRowsFromCentre(int32_t y0, int32_t y1, int32_t centre, const RowHas& rowHas) {
    if (rowHas(centre)) return true;
    for (int32_t step = 1; centre - step >= y0 || centre + step <= y1; ++step) {
        if (centre - step >= y0 && rowHas(centre - step)) return true;
        if (centre + step <= y1 && rowHas(centre + step)) return true;
    }
    return false;
}

// The table for a level (the reference level has none of its own: it gets the scalar one).
DetectKernels detectKernels(EngineLevel level);

// Overrides the table with the AVX2 kernels; the caller has checked the CPU.
void initDetectKernelsAvx2(DetectKernels* kernels);

}  // namespace zelquin::fast
