#pragma once

#include "DetectKernels.h"
#include "EngineLevel.h"
#include "RowKernels.h"

namespace zelquin::fast {

// Every row kernel of the fast passes at one level: filled with the portable kernels, then
// overridden with those of the instruction-set level where the CPU check allows it.
struct KernelTable {
    DetectKernels detect;
    MarginKernels margin;
};

// The table of a level (the reference level, which runs no kernel, gets the portable one).
KernelTable kernelTable(EngineLevel level);

}  // namespace zelquin::fast
