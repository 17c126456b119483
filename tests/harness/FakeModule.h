#pragma once

// A stand-in module for testing the harness itself: its callbacks record what the harness
// hands them and act as each test configures.

#include <cstdint>
#include <vector>

#include "Harness.h"

namespace zelquin::fake {

enum class RunAction { none, outOfMemory, except, invert };

struct PixmapSeen {
    void* data;
    ptrdiff_t pitch;
    int32_t w, h, format;
};

struct State {
    // Set by the test.
    int32_t initResult = 0;
    int32_t paramResult = 4;
    bool refuseProbe = true;  // paramProc refuses format 255
    std::vector<int64_t> prefetchOffsets{0, -1, 1};
    bool prefetchDirect = false;
    bool prefetchResult = true;
    RunAction runAction = RunAction::none;
    int32_t configResult = 0;
    int32_t instanceSize = 24;

    // Recorded.
    int initCalls = 0, deinitCalls = 0, runCalls = 0, copy2Calls = 0;
    std::vector<int32_t> offeredFormats;  // per paramProc call
    bool blockWasZero = false;
    const VDXFilterActivation* runActivation = nullptr;
    PixmapSeen destination{}, source0{};
    std::vector<PixmapSeen> sources;
    std::vector<int32_t> extraLegacyWidths;
    uint32_t sourceCount = 0;
    std::vector<uint8_t> firstPixelAtRun;  // the destination's first pixel when run began
    bool configSawPreview = false;
    const VDXFilterActivation* copySource = nullptr;
    void* copyBlock = nullptr;
    const VDXFilterActivation* copyTarget = nullptr;
    const VDXFilterFunctions* copyFunctions = nullptr;
};

State& state();          // reset by reset()
void reset();
harness::ModuleEntryPoints entryPoints();
const VDXFilterDefinition& definition();  // the module's own record

}  // namespace zelquin::fake
