#include "Dispatch.h"

#include "FastFrame.h"
#include "RunControl.h"

namespace zelquin {

EngineLevel levelFor(const FrameQuantities& q, int32_t width, int32_t height, EngineLevel requested) {
    EngineLevel level = requested < cpuEngineLevel() ? requested : cpuEngineLevel();
    if (level > EngineLevel::Reference && !fast::fastFrameHandles(q, width, height))
        level = EngineLevel::Reference;
    return level;
}

EngineLevel runFrame(const FrameQuantities& q, const FrameTriple& frames, EngineLevel requested,
                     const FrameOptions& options) {
    const StopScope stop(options.stop);
    const EngineLevel level = levelFor(q, frames.width, frames.height, requested);
    if (level == EngineLevel::Reference) {
        processReferenceFrame(q, frames, options);
    } else {
        fast::processFastFrame(q, frames, level, options);
    }
    return level;
}

EngineLevel runWeightRows(const FrameQuantities& q, const FrameTriple& frames,
                          EngineLevel requested, const FrameOptions& options,
                          const WeightRowSink& sink) {
    const StopScope stop(options.stop);
    FrameQuantities weightsOnly = q;
    weightsOnly.debugMode = static_cast<int32_t>(DebugView::None);
    const EngineLevel level = levelFor(weightsOnly, frames.width, frames.height, requested);
    if (level == EngineLevel::Reference) {
        referenceWeightRows(weightsOnly, frames, options, sink);
    } else {
        fast::fastWeightRows(weightsOnly, frames, level, options, sink);
    }
    return level;
}

}  // namespace zelquin
