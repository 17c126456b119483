#include "Dispatch.h"

#include "FastFrame.h"
#include "RunControl.h"

namespace zelquin {

namespace {

// Detection and the weights do not depend on the view: the quantities with view None.
FrameQuantities withoutView(const FrameQuantities& q) {
    FrameQuantities plain = q;
    plain.view = DebugView::None;
    return plain;
}

}  // namespace

EngineLevel levelFor(const FrameQuantities& q, int32_t width, int32_t height, EngineLevel requested) {
    // Levels rank by enum order, so this is the lower of the request and the CPU's level. Asking
    // for Avx2 on a CPU that detects as Scalar gives Scalar, which the next line can still lower
    // to Reference.
    EngineLevel level = requested < cpuEngineLevel() ? requested : cpuEngineLevel();
    if (isFastLevel(level) && !fast::fastFrameHandles(q, width, height)) level = EngineLevel::Reference;
    return level;
}

EngineLevel runFrame(EngineState& state, const FrameQuantities& q, const FrameTriple& frames,
                     EngineLevel requested, const FrameOptions& options) {
    // Has to live until the passes return: its destructor puts back the flag that was active
    // before.
    const StopScope stop(options.stop);
    const EngineLevel level = levelFor(q, frames.width, frames.height, requested);
    if (isFastLevel(level)) {
        fast::processFastFrame(q, frames, state.kernelsOf(level), state.fast, options);
    } else {
        processReferenceFrame(q, frames, options, state.reference);
    }
    return level;
}

EngineLevel runWeightRows(EngineState& state, const FrameQuantities& q, const FrameTriple& frames,
                          EngineLevel requested, const FrameOptions& options, const WeightRowSink& sink) {
    const StopScope stop(options.stop);
    // Cleared before levelFor runs, so a debug view in the settings cannot influence the path
    // either.
    const FrameQuantities weightsOnly = withoutView(q);
    const EngineLevel level = levelFor(weightsOnly, frames.width, frames.height, requested);
    if (isFastLevel(level)) {
        fast::fastWeightRows(weightsOnly, frames, state.kernelsOf(level), state.fast, options, sink);
    } else {
        referenceWeightRows(weightsOnly, frames, options, sink, state.reference);
    }
    return level;
}

EngineLevel runWeightRowsFormed(EngineState& state, const FrameQuantities& q, int32_t width, int32_t height,
                                EngineLevel requested, const FrameOptions& options, int32_t bandRows,
                                const fast::BandSource& bands, const std::function<FrameTriple()>& whole,
                                const WeightRowSink& sink) {
    const FrameQuantities weightsOnly = withoutView(q);
    const EngineLevel level = levelFor(weightsOnly, width, height, requested);
    if (!isFastLevel(level) || !fast::bandsServe(weightsOnly, width, height, options))
        return runWeightRows(state, q, whole(), requested, options, sink);
    const StopScope stop(options.stop);
    fast::fastBandedWeightRows(weightsOnly, width, height, state.kernelsOf(level), state.fast, options, bandRows,
                               bands, sink);
    return level;
}

int64_t runDetectedCount(EngineState& state, const FrameQuantities& q, const FrameTriple& frames,
                         EngineLevel requested, const FrameOptions& options, uint8_t* mask, EngineLevel* ran) {
    const StopScope stop(options.stop);
    // The detected-pixels view takes the fast path whatever the radii.
    FrameQuantities detection = q;
    detection.view = DebugView::DetectedPixels;
    const EngineLevel level = levelFor(detection, frames.width, frames.height, requested);
    // The return value is taken by the count, so the level leaves through this pointer, which may
    // be null.
    if (ran != nullptr) *ran = level;
    if (isFastLevel(level))
        return fast::fastDetectedCount(detection, frames, state.kernelsOf(level), state.fast, options, mask);
    return referenceDetectedCount(detection, frames, options, state.reference, mask);
}

}  // namespace zelquin
