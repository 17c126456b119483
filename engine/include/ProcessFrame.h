#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine.h"
#include "EngineLevel.h"
#include "FilterSettings.h"
#include "FrameOptions.h"
#include "FrameView.h"

namespace zelquin {

// One-shot calls on every processor. Each runs on the calling thread's own engine, made at
// its first call and kept (with its buffers and threads) until the thread ends, so a thread
// that calls frame after frame allocates nothing after the first frame of the largest size;
// nothing is shared between threads. A caller that wants the buffers freed sooner, or
// another thread count, keeps an Engine.

// Repairs (or draws the chosen debug view of) one frame in place.
// current: row 0 of the current frame, read and overwritten with the output.
// previous, next: row 0 of the neighbour frames, read only.
// All three frames share one signed pitch (bytes from row y to row y + 1) and one size.
// Pixels are 32-bit B, G, R, X; the fourth byte is never read or written.
// Throws std::bad_alloc, with the frame still unchanged, when a buffer cannot be allocated.
void processFrame(const FilterSettings& settings, uint8_t* current, const uint8_t* previous,
                  const uint8_t* next, ptrdiff_t pitch, int32_t width, int32_t height);

// The same at most at level `cap` (lowered further where the CPU or the frame needs it);
// returns the level that ran. For tests, benchmarks and bug reports.
EngineLevel processFrameAtLevel(EngineLevel cap, const FilterSettings& settings,
                                uint8_t* current, const uint8_t* previous, const uint8_t* next,
                                ptrdiff_t pitch, int32_t width, int32_t height);

// Beyond the plug-in (the command-line tool): the frame with a region to protect or to keep
// to, and a stop flag (a stopped frame is left part-way; discard it). With default options
// every byte is processFrame's. Returns the level that ran.
EngineLevel processFrameWithOptions(const FilterSettings& settings, const FrameTriple& frames,
                                    const FrameOptions& options,
                                    EngineLevel cap = configuredEngineLevel());

// The view-0 repair weights of an 8-bit triple (frames.current is only read), decided
// exactly as processFrame decides them, for callers that blend deeper samples themselves.
// sink(y, weights) runs on the row's own thread; rows that do not come weigh 0 throughout.
// Returns the level that ran.
EngineLevel repairWeightRows(const FilterSettings& settings, const FrameTriple& frames,
                             const FrameOptions& options, const WeightRowSink& sink,
                             EngineLevel cap = configuredEngineLevel());

}  // namespace zelquin
