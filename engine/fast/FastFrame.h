#pragma once

#include "EngineLevel.h"
#include "FrameBand.h"
#include "FrameOptions.h"
#include "Passes.h"
#include "KernelTable.h"
#include "Workspace.h"
#include "FrameQuantities.h"
#include "FrameView.h"

namespace zelquin::fast {

// True when the fast passes give this frame exactly the reference's bytes: every view
// where the margin plan is exact (see MarginPlan.h), and the detected-pixels view always.
bool fastFrameHandles(const FrameQuantities& q, int32_t width, int32_t height);

// Whether the detection first asks the neighbour frames' colour sets: search windows of
// 65 x 65 and more, on frames large enough to repay building them.
bool usesColourSets(const FrameQuantities& q, int32_t width, int32_t height);

// The frame on the fast passes with the given row kernels. The buffers are the engine's
// workspace, kept from frame to frame; growing them may throw std::bad_alloc, before any
// pixel is written. The row loops run on rowLoopThreads() threads.
void processFastFrame(const FrameQuantities& q, const FrameTriple& frames, const KernelTable& kernels,
                      Workspace& ws, const FrameOptions& options);

// The view-0 repair weights as referenceWeightRows gives them, handed only for the rows
// with a non-zero weight (every other row weighs 0 throughout). Needs fastFrameHandles
// with the view taken as 0.
void fastWeightRows(const FrameQuantities& q, const FrameTriple& frames, const KernelTable& kernels,
                    Workspace& ws, const FrameOptions& options, const WeightRowSink& sink);

// Whether fastBandedWeightRows serves the frame: its detection needs no whole frame (no
// colour sets, no whole objects).
bool bandsServe(const FrameQuantities& q, int32_t width, int32_t height, const FrameOptions& options);

// fastWeightRows on frames whose 8-bit rows `source` forms band by band (bands of bandRows
// rows of the current frame, the neighbours' with the search's reach either side, all at
// the pitch 4 * width), so that no whole 8-bit frame need exist. Needs bandsServe.
void fastBandedWeightRows(const FrameQuantities& q, int32_t width, int32_t height, const KernelTable& kernels,
                          Workspace& ws, const FrameOptions& options, int32_t bandRows, const BandSource& source,
                          const WeightRowSink& sink);

// The number of pixels the fast detection marks (after the region), as the reference marks
// them; with a mask, also the mask (width * height bytes of 0 and 1).
int64_t fastDetectedCount(const FrameQuantities& q, const FrameTriple& frames, const KernelTable& kernels,
                          Workspace& ws, const FrameOptions& options, uint8_t* mask);

}  // namespace zelquin::fast
