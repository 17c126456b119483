#pragma once

#include <functional>

#include "EngineLevel.h"
#include "EngineState.h"
#include "FrameBand.h"
#include "FrameOptions.h"
#include "FrameQuantities.h"
#include "FrameView.h"

namespace zelquin {

// The one place that picks a frame's code path: the requested level where the CPU runs it
// and the fast passes handle the frame's quantities, the reference everywhere else.
// The level a frame of this size and these quantities runs at when `requested` is asked.
EngineLevel levelFor(const FrameQuantities& q, int32_t width, int32_t height, EngineLevel requested);

// The frame on the chosen path with the engine's buffers and kernels; returns the level
// that ran.
EngineLevel runFrame(EngineState& state, const FrameQuantities& q, const FrameTriple& frames,
                     EngineLevel requested, const FrameOptions& options);

// The same choice for the view-0 repair weights (the 16-bit path): rows with a non-zero
// weight go to sink; the fast path hands only those, the reference every row.
EngineLevel runWeightRows(EngineState& state, const FrameQuantities& q, const FrameTriple& frames,
                          EngineLevel requested, const FrameOptions& options, const WeightRowSink& sink);

// The same choice for frames formed on demand (the 16-bit path's high bytes): where the
// fast level runs and fast::bandsServe the frame, the detection reads bands of rows that
// `bands` forms; everywhere else the whole frames that `whole` forms.
EngineLevel runWeightRowsFormed(EngineState& state, const FrameQuantities& q, int32_t width, int32_t height,
                                EngineLevel requested, const FrameOptions& options, int32_t bandRows,
                                const fast::BandSource& bands, const std::function<FrameTriple()>& whole,
                                const WeightRowSink& sink);

// The same choice for the detection alone: the number of pixels it marks, and (when mask is
// not null) the mask itself, width * height bytes of 0 and 1.
int64_t runDetectedCount(EngineState& state, const FrameQuantities& q, const FrameTriple& frames,
                         EngineLevel requested, const FrameOptions& options, uint8_t* mask, EngineLevel* ran);

}  // namespace zelquin
