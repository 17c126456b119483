#pragma once

// A small built-in bitmap font (5 x 7 pixels a letter) for labels drawn into images.

#include <cstdint>
#include <string>

#include "frames/Frame.h"

namespace zelquin::cli {

constexpr int32_t kGlyphWidth = 5;
constexpr int32_t kGlyphHeight = 7;
constexpr int32_t kGlyphAdvance = 6;  // one blank column between letters

// Draws text with its top-left corner at (x, y), every font pixel a scale x scale block of
// the colour (blue, green, red), clipped to the frame and to columns below `right`.
// Letters are drawn in capitals; A-Z, 0-9, space and - ( ) . : / are known, other
// characters leave a gap.
void drawText(Frame& frame, int32_t x, int32_t y, int32_t scale, int32_t right, const std::string& text,
              const uint8_t colour[3]);

}  // namespace zelquin::cli
