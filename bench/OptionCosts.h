#pragma once

#include "BenchFrames.h"

namespace zelquin::bench {

// The cost of the tool's scene options on one frame, against the engine alone, side by
// side: --match-exposure (the gains and the two matched neighbours), --max-marked (the
// flag's and the cut's detection counts) and both. Prints a table; medians of `runs`.
void printOptionCosts(const FrameTriple& frames, const char* sizeName, int runs);

}  // namespace zelquin::bench
