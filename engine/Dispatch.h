#pragma once

#include "EngineLevel.h"
#include "FrameQuantities.h"
#include "FrameView.h"

namespace zelquin {

// The one place that picks a frame's code path: the requested level where the CPU runs it
// and the fast passes handle the frame's quantities, the reference everywhere else.
// Returns the level that ran.
EngineLevel runFrame(const FrameQuantities& q, const FrameTriple& frames, EngineLevel requested);

}  // namespace zelquin
