#pragma once

#include "BenchFrames.h"

namespace zelquin::bench {

// What whole objects (FrameOptions::whole) cost a frame against the default run, side by
// side on the real sky with birds, on a cut (every pixel changed) and on dense noise, at
// the best level. Prints a table; medians of `runs`.
void printWholeCosts(const FrameTriple& frames, const char* sizeName, int runs);

}  // namespace zelquin::bench
