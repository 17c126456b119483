/*
 * Condenses a band of rows into the lowest and highest value per channel, first by column, then by
 * tile, and tests colours against the tiles. The buffers must be sized by reserve for the width
 * and filled by gather before either query, which answers for the latest gathered band.
 */
#include "WindowColourRange.h"

#include <algorithm>
#include <cstring>

namespace zelquin::fast {

void WindowColourRange::reserve(int32_t width) {
    const size_t bytes = size_t(width) * 4;
    const size_t tileBytes = (size_t(width) + kTile - 1) / kTile * 4;
    // Buffers only grow, so they may be longer than the row in hand; tiles_ bounds the tiles that
    // canRuleOut reads.
    if (columnLow_.size() < bytes) {
        columnLow_.resize(bytes);
        columnHigh_.resize(bytes);
    }
    if (tileLow_.size() < tileBytes) {
        tileLow_.resize(tileBytes);
        tileHigh_.resize(tileBytes);
    }
}

void WindowColourRange::gather(const uint8_t* row0, ptrdiff_t pitch, int32_t width, int32_t y0,
                               int32_t y1) {
    const size_t bytes = size_t(width) * 4;
    uint8_t* low = columnLow_.data();
    uint8_t* high = columnHigh_.data();
    std::memcpy(low, row0 + ptrdiff_t(y0) * pitch, bytes);
    std::memcpy(high, row0 + ptrdiff_t(y0) * pitch, bytes);
    for (int32_t y = y0 + 1; y <= y1; ++y) {
        const uint8_t* row = row0 + ptrdiff_t(y) * pitch;
        for (size_t i = 0; i < bytes; ++i) {
            low[i] = std::min(low[i], row[i]);
            high[i] = std::max(high[i], row[i]);
        }
    }
    const int32_t tiles = (width + kTile - 1) / kTile;
    tiles_ = tiles;
    for (int32_t t = 0; t < tiles; ++t) {
        // The last tile may be short: width 20 gives columns 0 to 15 and 16 to 19.
        const int32_t from = t * kTile, to = std::min(width, from + kTile);
        for (int32_t c = 0; c < 3; ++c) {
            uint8_t lo = 255, hi = 0;
            for (int32_t x = from; x < to; ++x) {
                lo = std::min(lo, low[4 * x + c]);
                hi = std::max(hi, high[4 * x + c]);
            }
            tileLow_[4 * size_t(t) + c] = lo;
            tileHigh_[4 * size_t(t) + c] = hi;
        }
    }
}

bool WindowColourRange::canRuleOut(int32_t reach) const {
    for (int32_t t = 0; t < tiles_; ++t) {
        for (int32_t c = 0; c < 3; ++c) {
            // Testing 0 and 255 covers every colour, as they lie furthest out: with reach 10, a
            // low of 11 excludes 0 and a high of 244 excludes 255.
            if (tileLow_[4 * size_t(t) + c] > reach || tileHigh_[4 * size_t(t) + c] < 255 - reach) return true;
        }
    }
    return false;
}

bool WindowColourRange::rulesOut(const uint8_t* colour, int32_t x0, int32_t x1, int32_t reach) const {
    int32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    // x1 is inclusive: columns 15 to 16 read tiles 0 and 1.
    for (int32_t t = x0 / kTile; t <= x1 / kTile; ++t) {
        for (int32_t c = 0; c < 3; ++c) {
            lo[c] = std::min<int32_t>(lo[c], tileLow_[4 * size_t(t) + c]);
            hi[c] = std::max<int32_t>(hi[c], tileHigh_[4 * size_t(t) + c]);
        }
    }
    for (int32_t c = 0; c < 3; ++c) {
        // One channel is enough: with reach 10, colour 50 is excluded by a low of 61 but not by
        // 60.
        if (colour[c] + reach < lo[c] || colour[c] - reach > hi[c]) return true;
    }
    return false;
}

}  // namespace zelquin::fast
