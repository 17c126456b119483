// AVX2 row kernels of the fast detection pass. Compiled for every x86-64 target, each
// function marked for AVX2 alone, and reached only through the table after the CPU check.

#include "CpuFeatures.h"

#if ZELQUIN_X86_KERNELS

#include <immintrin.h>

#include <cstring>

#include "ColourDistance.h"
#include "DetectKernels.h"

namespace zelquin::fast {

namespace {

#define ZELQUIN_AVX2 __attribute__((target("avx2")))

// Squared colour distances of 8 pixels, exact where every channel differs by less than 32
// and at least 1024 otherwise (each channel's difference saturates at 32): the same
// decision against any squared threshold below kColourSearchCap.
ZELQUIN_AVX2 inline __m256i distances8(__m256i a, __m256i b) {
    const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
    __m256i diff = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
    diff = _mm256_and_si256(diff, colourBytes);
    diff = _mm256_min_epu8(diff, _mm256_set1_epi8(32));
    const __m256i pairs = _mm256_maddubs_epi16(diff, diff);  // b^2 + g^2, r^2 + 0
    return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

ZELQUIN_AVX2 inline __m256i load8(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Bit i set where pixel i's distance exceeds the threshold.
ZELQUIN_AVX2 inline uint32_t exceeds8(__m256i distances, __m256i threshold) {
    return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(distances, threshold))));
}

ZELQUIN_AVX2 int32_t changedColumnsAvx2(const uint8_t* current, const uint8_t* previous,
                                        int32_t width, int32_t thresholdSq, int32_t* changed) {
    const __m256i threshold = _mm256_set1_epi32(thresholdSq);
    int32_t count = 0;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        uint32_t bits = exceeds8(distances8(load8(current + 4 * x), load8(previous + 4 * x)), threshold);
        while (bits != 0) {
            changed[count++] = x + __builtin_ctz(bits);
            bits &= bits - 1;
        }
    }
    for (; x < width; ++x) {
        changed[count] = x;
        count += colourDistanceSq(current + 4 * x, previous + 4 * x) > thresholdSq;
    }
    return count;
}

ZELQUIN_AVX2 inline bool rowHasAvx2(const uint8_t* pixels, int32_t count, __m256i wanted,
                                   __m256i threshold, const uint8_t* colour, int32_t thresholdSq) {
    if (count >= 8) {
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            if (exceeds8(distances8(load8(pixels + 4 * i), wanted), threshold) != 0xFFu) return true;
        }
        // The last, partly seen group again, ending at the last pixel: only "any" counts.
        if (i < count &&
            exceeds8(distances8(load8(pixels + 4 * (count - 8)), wanted), threshold) != 0xFFu)
            return true;
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (colourDistanceSq(pixels + 4 * i, colour) <= thresholdSq) return true;
    }
    return false;
}

ZELQUIN_AVX2 bool windowHasAvx2(const uint8_t* row0, ptrdiff_t pitch, int32_t x0, int32_t x1,
                                int32_t y0, int32_t y1, int32_t centre, const uint8_t* colour,
                                int32_t thresholdSq) {
    uint32_t packed;
    std::memcpy(&packed, colour, 4);
    const __m256i wanted = _mm256_set1_epi32(int32_t(packed));
    const __m256i threshold = _mm256_set1_epi32(thresholdSq);
    const int32_t count = x1 - x0 + 1;
    auto row = [&](int32_t y) { return row0 + ptrdiff_t(y) * pitch + 4 * ptrdiff_t(x0); };
    // Rows from the centre outward, as forRowsFromCentre takes them (spelt out: a lambda
    // would not carry the AVX2 target).
    if (rowHasAvx2(row(centre), count, wanted, threshold, colour, thresholdSq)) return true;
    for (int32_t step = 1; centre - step >= y0 || centre + step <= y1; ++step) {
        if (centre - step >= y0 &&
            rowHasAvx2(row(centre - step), count, wanted, threshold, colour, thresholdSq))
            return true;
        if (centre + step <= y1 &&
            rowHasAvx2(row(centre + step), count, wanted, threshold, colour, thresholdSq))
            return true;
    }
    return false;
}

}  // namespace

void initDetectKernelsAvx2(DetectKernels* kernels) {
    kernels->changedColumns = changedColumnsAvx2;
    kernels->windowHas = windowHasAvx2;
}

}  // namespace zelquin::fast

#endif
