#pragma once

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
    // True when one of `count` pixels from `pixels` on lies within thresholdSq of `colour`.
    bool (*anyWithin)(const uint8_t* pixels, int32_t count, const uint8_t* colour,
                      int32_t thresholdSq);
};

// The table for a level (the reference level has none of its own: it gets the scalar one).
DetectKernels detectKernels(EngineLevel level);

// Overrides the table with the AVX2 kernels; the caller has checked the CPU.
void initDetectKernelsAvx2(DetectKernels* kernels);

}  // namespace zelquin::fast
