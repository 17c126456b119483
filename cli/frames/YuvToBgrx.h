#pragma once

// A fast conversion of planar YUV pictures (4:2:0, 4:2:2, 4:4:4; 8-bit into 8-bit BGRX
// frames, 10- and 12-bit into deep ones): chroma upsampled bilinearly at the picture's
// chroma siting, the matrix and range the caller decides from the tags, computed in single
// precision on row-sharing threads. It stands in for libswscale's accurate bicubic path for
// video input, at a fraction of its cost; within one level of an exact conversion.

#include "EngineLevel.h"
#include "frames/Frame.h"

struct AVFrame;

namespace zelquin::cli {

// The luma weights (Kr, Kb) of a libswscale colour space (SWS_CS_*).
struct LumaWeights {
    double kr, kb;
};
LumaWeights lumaWeightsOf(int swsMatrix);

// Whether convertYuvToBgrx takes pictures of this format.
bool isFastYuvFormat(int pixelFormat);

// Converts `in` (a format isFastYuvFormat takes) into `out` (resized; deep for pictures of
// more than 8 bits) on up to
// `threads` threads, its rows in the instruction set of `level` (the engine's levels:
// AVX2 where the CPU has it, else portable code; reference is taken as portable) or the
// highest below it that this CPU runs. Returns the level that ran; the bytes depend neither
// on it nor on the thread count.
EngineLevel convertYuvToBgrx(const AVFrame& in, Frame& out, int swsMatrix, bool fullRange, int threads,
                             EngineLevel level = configuredEngineLevel());

}  // namespace zelquin::cli
