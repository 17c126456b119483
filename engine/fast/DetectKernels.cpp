/*
 * Provides the scalar detection kernels and builds the kernel table of a level. kernelTable starts
 * from the scalar entries and hands the detection part to initDetectKernelsAvx2 from Avx2 up, so
 * Reference and Scalar get the same table.
 */
#include "DetectKernels.h"

#include "ColourDistance.h"
#include "KernelTable.h"
#include "CpuFeatures.h"

namespace zelquin::fast {

namespace {

int32_t changedColumnsScalar(const uint8_t* current, const uint8_t* previous, int32_t width,
                             int32_t thresholdSq, int32_t* changed) {
    int32_t count = 0;
    for (int32_t x = 0; x < width; ++x) {
        // Written without a branch: the slot is overwritten until a changed column advances count.
        // If only column 1 of 0 .. 2 changed, slot 0 ends as 1 and slot 1 holds a stray 2, so
        // changed needs room for width entries.
        changed[count] = x;
        count += colourDistanceSq(current + 4 * x, previous + 4 * x) > thresholdSq;
    }
    return count;
}

bool rowHas(const uint8_t* pixels, int32_t count, const uint8_t* colour, int32_t thresholdSq) {
    for (int32_t i = 0; i < count; ++i) {
        // A distance equal to the threshold matches here and does not count as changed above.
        if (colourDistanceSq(pixels + 4 * i, colour) <= thresholdSq) return true;
    }
    return false;
}

bool windowHasScalar(const uint8_t* row0, ptrdiff_t pitch, int32_t x0, int32_t x1, int32_t y0,
                     int32_t y1, int32_t centre, const uint8_t* colour, int32_t thresholdSq) {
    // Both bounds are inclusive; x0 > x1 gives a count below 1, and no row matches.
    const int32_t count = x1 - x0 + 1;
    return forRowsFromCentre(y0, y1, centre, [&](int32_t y) {
        return rowHas(row0 + ptrdiff_t(y) * pitch + 4 * ptrdiff_t(x0), count, colour, thresholdSq);
    });
}

}  // namespace

DetectKernels detectKernels(EngineLevel level) { return kernelTable(level).detect; }

KernelTable kernelTable(EngineLevel level) {
    KernelTable table{{changedColumnsScalar, windowHasScalar}, scalarMarginKernels()};
#if ZELQUIN_X86_KERNELS
    if (level >= EngineLevel::Avx2) initDetectKernelsAvx2(&table.detect);
#else
    (void)level;
#endif
    return table;
}

}  // namespace zelquin::fast
