/*
 * Records a frame's colours in a bitmap and searches it for one close to a given colour. reserve
 * must have run before build, and build before anyWithin; each build clears the bits of the
 * previous frame. colourIndex puts blue in the lowest byte, so the blues of one red and green pair
 * lie side by side and rangeSet can test up to 64 of them with one mask.
 */
#include "ColourPresence.h"

#include <algorithm>
#include <cstring>

#include "DetectKernels.h"
#include "RowLoop.h"

namespace zelquin::fast {

namespace {

uint32_t colourIndex(const uint8_t* p) {
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace

void ColourPresence::build(const uint8_t* row0, ptrdiff_t pitch, int32_t width, int32_t height) {
    uint64_t* words = bits_.data();
    std::memset(words, 0, kWords * sizeof(uint64_t));
    forEachRowShared(height, [&](int32_t y) {
        const uint8_t* row = pixelAt(row0, pitch, 0, y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = colourIndex(row + 4 * x);
            const uint64_t bit = uint64_t{1} << (c & 63);
            // Rows on different threads can meet in one word, so the bit is set atomically. The
            // plain load first spares that write for colours already recorded.
            uint64_t* word = words + (c >> 6);
            // Order is irrelevant: the bits are read only after the loop has joined.
            if ((__atomic_load_n(word, __ATOMIC_RELAXED) & bit) == 0)
                __atomic_fetch_or(word, bit, __ATOMIC_RELAXED);
        }
    });
}

bool ColourPresence::rangeSet(uint32_t rowBase, int32_t blueFrom, int32_t blueTo) const {
    // The 256 blues of one (red, green) pair are four whole words.
    const uint64_t* words = bits_.data() + (rowBase >> 6);
    for (int32_t w = blueFrom >> 6; w <= blueTo >> 6; ++w) {
        const int32_t lo = std::max(blueFrom, w * 64) - w * 64;
        const int32_t hi = std::min(blueTo, w * 64 + 63) - w * 64;
        // Blues 60 .. 70 take two steps: bits 60 .. 63 of word 0, then bits 0 .. 6 of word 1. A hi
        // of 63 is handled apart because shifting a 64-bit value by 64 is undefined.
        const uint64_t span = (hi == 63 ? ~uint64_t{0} : ((uint64_t{1} << (hi + 1)) - 1)) &
                              ~((uint64_t{1} << lo) - 1);
        if ((words[w] & span) != 0) return true;
    }
    return false;
}

bool ColourPresence::anyWithin(const uint8_t* colour, int32_t thresholdSq) const {
    const int32_t blue = colour[0], green = colour[1], red = colour[2];
    const int32_t t = channelReachOf(thresholdSq);
    for (int32_t dr = -t; dr <= t; ++dr) {
        const int32_t r = red + dr;
        if (r < 0 || r > 255) continue;
        // The threshold is spent channel by channel: of 100, dr = 6 leaves 64 for green and blue,
        // and dg = 8 then leaves 0 for blue.
        const int32_t restR = thresholdSq - dr * dr;
        const int32_t tg = channelReachOf(restR);
        for (int32_t dg = -tg; dg <= tg; ++dg) {
            const int32_t g = green + dg;
            if (g < 0 || g > 255) continue;
            const int32_t tb = channelReachOf(restR - dg * dg);
            const uint32_t rowBase = (uint32_t(r) << 16) | (uint32_t(g) << 8);
            // Without the clamp to 0 .. 255 the run would reach into the words of a neighbouring
            // green.
            if (rangeSet(rowBase, std::max(blue - tb, 0), std::min(blue + tb, 255))) return true;
        }
    }
    return false;
}

}  // namespace zelquin::fast
