#pragma once

// JPEG images through libjpeg-turbo, at the quality photographers know from their cameras
// and editors (libjpeg's scale of 1 to 100), with full chroma (4:4:4).

#include <cstdint>
#include <vector>

#include "frames/Frame.h"

namespace zelquin::cli {

// What --quality gives when it is not set.
constexpr int kDefaultJpegQuality = 94;

// The bytes of a baseline JPEG of the frame (8-bit, or the high bytes of a deep frame),
// quality 1 to 100, every channel at full resolution, Huffman tables optimised.
std::vector<uint8_t> encodeJpeg(const Frame& frame, int quality);

}  // namespace zelquin::cli
