#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineLevel.h"
#include "FilterSettings.h"
#include "FrameOptions.h"

// Frames deeper than 8 bits a sample (16-bit photos, 10- and 12-bit video), beyond what the
// plug-in takes: repaired at full depth by the plug-in's own decisions.
namespace zelquin {

// The three frames of one call, 64-bit pixels: 16-bit samples blue, green, red and a fourth
// that is never read or written, in the machine's byte order. Row y starts at
// pixels + y * pitch (pitch in bytes, signed, at least 8 * width in magnitude); the three
// frames share one pitch and one size.
struct DeepFrameTriple {
    uint16_t* current = nullptr;
    const uint16_t* previous = nullptr;
    const uint16_t* next = nullptr;
    ptrdiff_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Repairs the current frame in place. Detection and the repair weights are decided exactly
// as processFrame decides them on the 8-bit frames of each sample's high byte (v >> 8), so
// the same pixels are repaired with the same weights; a pixel of weight 0 keeps its samples.
// A repaired channel becomes trunc(((avg - cur) * weight) + cur) in single precision, with
// avg = (prev + next) / 2 in integers. For samples v * 257 (8-bit data widened) the weights
// are those of the 8-bit frames, and where the weight is 0, or 1 with an even neighbour sum,
// the result is the 8-bit result widened.
// The debug views are drawn by processFrame's own rule on the high-byte frame: a pixel the
// view paints gets the view's colour widened (v * 257), even where its high bytes already
// held that colour; every other pixel keeps its samples.
// Options as processFrameWithOptions takes them. Throws std::bad_alloc with the frame still
// unchanged. Returns the level that ran.
EngineLevel processDeepFrame(const FilterSettings& settings, const DeepFrameTriple& frames,
                             const FrameOptions& options = {},
                             EngineLevel cap = configuredEngineLevel());

// One repaired 16-bit sample, the rule above.
inline uint16_t blendDeepChannel(uint16_t current, uint16_t previous, uint16_t next, float weight) {
    const float a = static_cast<float>((int32_t(previous) + int32_t(next)) / 2);
    const float cur = static_cast<float>(current);
    const float blended = ((a - cur) * weight) + cur;
    return static_cast<uint16_t>(static_cast<int32_t>(blended));
}

}  // namespace zelquin
