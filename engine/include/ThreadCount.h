#pragma once

#include <cstdint>

namespace zelquin {

// How many threads the engine's row loops use. 0 (the default, what the plug-in keeps)
// means every processor, asked of OpenMP on every frame; a positive count caps the loops
// at that many threads. A process-wide setting for callers that share the machine with
// other work (the command-line tool's decoder and encoder); thread-safe.
void setEngineThreadCount(int32_t threads);

// The count the next frame's loops will use: the set cap, or the processor count.
int32_t engineThreadCount();

}  // namespace zelquin
