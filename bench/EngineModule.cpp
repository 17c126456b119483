// The engine behind three C functions, built as a loadable module (zelquin_engine_module),
// so that zelquin_engine_ab can load two builds of the engine into one process and time
// them side by side. bench/engine-module.sh builds the same module from another build's
// static engine library.

#include <cstdint>

#include "Engine.h"
#include "EngineLevel.h"
#include "FilterSettings.h"

namespace {

// The goal table's settings cases: 0 default, 1 search 12 pad 2 blend 3, 2 pad 10 blend 10,
// 3 search 30.
zelquin::FilterSettings settingsOf(int32_t which) {
    zelquin::FilterSettings s;
    const float radii[4][3] = {{s.searchRadius, s.paddingRadius, s.blendRadius}, {12, 2, 3}, {7, 10, 10}, {30, 1, 2}};
    const float* r = radii[which >= 0 && which < 4 ? which : 0];
    s.searchRadius = r[0];
    s.paddingRadius = r[1];
    s.blendRadius = r[2];
    return s;
}

}  // namespace

extern "C" {

// An engine of `threads` row-loop threads at the CPU's best level, or at the scalar one.
__attribute__((visibility("default"))) void* zelquin_module_engine(int32_t threads, int32_t scalar) {
    auto* engine = new zelquin::Engine(threads);
    engine->setLevelCap(scalar != 0 ? zelquin::EngineLevel::Scalar : zelquin::cpuEngineLevel());
    return engine;
}

__attribute__((visibility("default"))) void zelquin_module_free(void* engine) {
    delete static_cast<zelquin::Engine*>(engine);
}

__attribute__((visibility("default"))) void zelquin_module_process(void* engine, int32_t settings, uint8_t* current,
                                                                    const uint8_t* previous, const uint8_t* next,
                                                                    ptrdiff_t pitch, int32_t width, int32_t height) {
    static_cast<zelquin::Engine*>(engine)->process(settingsOf(settings),
                                                   zelquin::FrameTriple{current, previous, next, pitch, width, height});
}

}  // extern "C"
