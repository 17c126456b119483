#pragma once

// Frames of 16-bit samples (Frame::deep): the source depth of a picture format, exact
// packing to and from the packed 16-bit RGB formats, and the 8-bit frames of the high bytes.

#include "frames/Frame.h"

struct AVFrame;

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zelquin::cli {

// Bits of the deepest colour component of the format (8 for unknown formats).
int sourceBitDepth(AVPixelFormat format);

// True for the packed 16-bit RGB formats that unpackDeepRgb and packRgb48 move exactly.
bool isPackedDeepRgb(AVPixelFormat format);

// A picture of a packed 16-bit RGB format (48 or 64 bits a pixel, either byte order, RGB or
// BGR) into a deep frame, sample for sample; the fourth sample becomes 0xFFFF.
void unpackDeepRgb(const AVFrame& in, Frame& out);

// A deep frame into a picture of RGB48LE or RGB48BE (allocated by the caller), sample for sample.
void packRgb48(const Frame& in, AVFrame& out);

// The 8-bit frame of the high bytes (v >> 8) of a deep frame.
void narrowToHighBytes(const Frame& in, Frame& out);

// An 8-bit frame widened to 16 bits: v * 257.
void widenToDeep(const Frame& in, Frame& out);

}  // namespace zelquin::cli
