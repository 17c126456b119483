#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DeepFrame.h"
#include "KernelTable.h"
#include "EngineLevel.h"
#include "FrameQuantities.h"
#include "Passes.h"
#include "RowPool.h"
#include "Workspace.h"

namespace zelquin {

// The 8-bit frames of a deep triple's high bytes, packed top-down (pitch 4 * width), and
// the copy of the current one that a view is drawn on.
struct DeepBuffers {
    std::vector<uint8_t> current, previous, next, view;
};

// What an Engine owns between calls: every buffer its frames use, the kernel table of
// each level, filled once, and the threads of its row loops.
struct EngineState {
    EngineState();

    // The pool of `threads` threads, made anew when the count changes.
    RowPool& poolOf(int32_t threads);

    std::unique_ptr<RowPool> pool;
    fast::Workspace fast;
    ReferenceBuffers reference;
    DeepBuffers deep;
    fast::KernelTable kernels[kEngineLevelCount];

    const fast::KernelTable& kernelsOf(EngineLevel level) const {
        return kernels[static_cast<int32_t>(level)];
    }
};

// The deep frame on one engine's state (DeepFrame.cpp). Runs on the calling thread's row
// loop setting; `requested` as the dispatch takes it.
EngineLevel runDeepFrame(EngineState& state, const FilterSettings& settings, const DeepFrameTriple& frames,
                         const FrameOptions& options, EngineLevel requested);

}  // namespace zelquin
