#pragma once

// The region image of --protect and --only: any still image FFmpeg reads, scaled to the
// frame size when its own size differs.

#include <cstdint>
#include <string>
#include <vector>

namespace zelquin::cli {

// One byte per frame pixel, row y at y * width: 1 inside the region, else 0. A pixel is
// inside where the image is light and opaque: its grey level (0.299 R + 0.587 G + 0.114 B)
// times its opacity is at least half of white, so white is inside, black and transparent
// pixels are outside: grey levels from 128 of 255 on count as white, and at 16 bits from
// 32768 of 65535 on (32767 is black). The image is scaled (bilinear) before this threshold,
// so edges stay where they were drawn. Read on a thread of its own: `stop` turning true
// ends the wait at once (Error "interrupted"). A mask larger than 64 megapixels (or than
// the frame, when that is larger) is refused before it is decoded.
std::vector<uint8_t> loadRegionMask(const std::string& path, int32_t width, int32_t height, bool (*stop)() = nullptr);

// The warning for a mask whose aspect ratio differs from the frames' by more than 1 % (it
// is stretched to fit them), or empty.
std::string maskShapeWarning(const std::string& path, int32_t maskWidth, int32_t maskHeight, int32_t width,
                             int32_t height);

// The share of the pixels inside the region, 0 to 1.
double regionCoverage(const std::vector<uint8_t>& region);

}  // namespace zelquin::cli
