#include "ProcessFrame.h"

#include "OneShotEngine.h"

namespace zelquin {

namespace {

OneShotEngine engineAt(EngineLevel cap) { return OneShotEngine(cap); }

}  // namespace

EngineLevel processFrameAtLevel(EngineLevel cap, const FilterSettings& settings,
                                uint8_t* current, const uint8_t* previous, const uint8_t* next,
                                ptrdiff_t pitch, int32_t width, int32_t height) {
    return engineAt(cap)->process(settings, FrameTriple{current, previous, next, pitch, width, height});
}

EngineLevel processFrameWithOptions(const FilterSettings& settings, const FrameTriple& frames,
                                    const FrameOptions& options, EngineLevel cap) {
    return engineAt(cap)->process(settings, frames, options);
}

EngineLevel repairWeightRows(const FilterSettings& settings, const FrameTriple& frames,
                             const FrameOptions& options, const WeightRowSink& sink,
                             EngineLevel cap) {
    return engineAt(cap)->weightRows(settings, frames, options, sink);
}

void processFrame(const FilterSettings& settings, uint8_t* current, const uint8_t* previous,
                  const uint8_t* next, ptrdiff_t pitch, int32_t width, int32_t height) {
    engineAt(configuredEngineLevel())->process(settings, FrameTriple{current, previous, next, pitch, width, height});
}

}  // namespace zelquin
