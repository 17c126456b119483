#include "Dispatch.h"

#include "FastFrame.h"
#include "Passes.h"

namespace zelquin {

EngineLevel runFrame(const FrameQuantities& q, const FrameTriple& frames, EngineLevel requested) {
    EngineLevel level = requested < cpuEngineLevel() ? requested : cpuEngineLevel();
    if (level > EngineLevel::Reference && !fast::fastFrameHandles(q, frames))
        level = EngineLevel::Reference;
    if (level == EngineLevel::Reference) {
        processReferenceFrame(q, frames);
    } else {
        fast::processFastFrame(q, frames, level);
    }
    return level;
}

}  // namespace zelquin
