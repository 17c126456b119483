#pragma once

// One frame's repair on 32-bit pixels: the engine reads blue, green, red and a fourth byte
// it never touches, and MLT's rgba is red, green, blue, alpha. The repair and the grey view
// treat the three colour bytes alike, so they run on rgba bytes as they are; the views that
// paint red (detected pixels, outline) run on copies in the engine's order, so red comes out
// red. Alpha is never read or written. Pixels converted from YUV are in the engine's order.

#include <cstddef>
#include <cstdint>

#include "EnginePool.h"
#include "FilterSettings.h"
#include "FrameOptions.h"

namespace zelquin::mlt {

// The order of a picture's colour bytes.
enum class PixelOrder { Rgba, Bgrx };

// current: width * height pixels, repaired in place; previous, next: the neighbours, same
// size and order, read only; options: those beyond the plug-in (whole objects).
void runFrame(RenderState& state, const FilterSettings& settings, uint8_t* current, const uint8_t* previous,
              const uint8_t* next, int width, int height, PixelOrder order, const FrameOptions& options = {});

// The engine's thread count for a picture of `pixels` pixels.
int32_t threadsFor(size_t pixels);

}  // namespace zelquin::mlt
