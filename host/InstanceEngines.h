#pragma once

#include <atomic>
#include <cstdint>

#include "Engine.h"

namespace zelquin {

// The engines of the module's filter instances. An instance block holds one pointer and a
// ZelquinFilter of a fixed size, with no room for a pointer to an engine of its own; the
// object keeps a 32-bit handle in its spare bytes instead, and the engine lives here.
// 0 is no engine. Thread-safe; each engine is used by its one instance at a time.
// An instance's engine and the stop flag of its frames (FrameOptions::stop): null in the
// plug-in's host, set by a host of the project's own that runs the module in its process
// (the command-line tool), which may also set the engine's thread count and level cap.
struct InstanceEngine {
    Engine engine;
    const std::atomic<bool>* stop = nullptr;
};

namespace instanceEngines {

// A new engine's handle; may throw std::bad_alloc.
uint32_t acquire();
// The engine of a handle from acquire that is not yet released.
InstanceEngine& of(uint32_t handle);
// Frees the engine and its buffers; 0 does nothing.
void release(uint32_t handle);

}  // namespace instanceEngines

}  // namespace zelquin
