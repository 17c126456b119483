#include "ProcessFrame.h"

#include <omp.h>

#include "Dispatch.h"
#include "FrameQuantities.h"
#include "ThreadCount.h"

namespace zelquin {

EngineLevel processFrameAtLevel(EngineLevel cap, const FilterSettings& settings,
                                uint8_t* current, const uint8_t* previous, const uint8_t* next,
                                ptrdiff_t pitch, int32_t width, int32_t height) {
    // The settings are read here only; every later choice uses these values.
    const FrameQuantities q = deriveFrameQuantities(settings);
    omp_set_num_threads(engineThreadCount());
    return runFrame(q, FrameTriple{current, previous, next, pitch, width, height}, cap);
}

EngineLevel processFrameWithOptions(const FilterSettings& settings, const FrameTriple& frames,
                                    const FrameOptions& options, EngineLevel cap) {
    const FrameQuantities q = deriveFrameQuantities(settings);
    omp_set_num_threads(engineThreadCount());
    return runFrame(q, frames, cap, options);
}

EngineLevel repairWeightRows(const FilterSettings& settings, const FrameTriple& frames,
                             const FrameOptions& options, const WeightRowSink& sink,
                             EngineLevel cap) {
    const FrameQuantities q = deriveFrameQuantities(settings);
    omp_set_num_threads(engineThreadCount());
    return runWeightRows(q, frames, cap, options, sink);
}

void processFrame(const FilterSettings& settings, uint8_t* current, const uint8_t* previous,
                  const uint8_t* next, ptrdiff_t pitch, int32_t width, int32_t height) {
    processFrameAtLevel(configuredEngineLevel(), settings, current, previous, next, pitch, width,
                        height);
}

}  // namespace zelquin
