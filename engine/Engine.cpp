/*
 * Connects an Engine's configuration to the dispatch. Each frame call opens a RowThreadsScope,
 * makes sure a state exists and passes it on with the level from requestedLevel. The state keeps
 * its buffers from one call to the next and is used without a lock, so one Engine must not run two
 * calls at the same time; separate engines have separate states.
 */
#include "Engine.h"

#include "Dispatch.h"
#include "EngineState.h"
#include "RowLoop.h"
#include "ThreadCount.h"

namespace zelquin {

EngineState::EngineState() {
    // The tables are indexed by level and filled for every level, even one above the CPU's; the
    // dispatch caps the level before it picks a table.
    for (int32_t l = 0; l < kEngineLevelCount; ++l) kernels[l] = fast::kernelTable(static_cast<EngineLevel>(l));
}

// A count of 0 or less is stored as 0, which makes threadCount ask engineThreadCount on each call.
Engine::Engine(int32_t threads) : state_(std::make_unique<EngineState>()), threads_(threads > 0 ? threads : 0) {}

Engine::~Engine() = default;

// The copy starts with a fresh state and never reads the other's, so copying a moved-from engine
// works too.
Engine::Engine(const Engine& other)
    : state_(std::make_unique<EngineState>()), threads_(other.threads_), capped_(other.capped_), cap_(other.cap_) {}

Engine& Engine::operator=(const Engine& other) {
    // The buffers stay this engine's own; only the configuration is copied.
    threads_ = other.threads_;
    capped_ = other.capped_;
    cap_ = other.cap_;
    return *this;
}

// The source is left with a null state_, which is why each frame call checks it before use.
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

void Engine::setThreads(int32_t threads) { threads_ = threads > 0 ? threads : 0; }

void Engine::setLevelCap(EngineLevel cap) {
    capped_ = true;
    cap_ = cap;
}

// An engine with its own cap skips configuredEngineLevel, so neither the environment variable nor
// the program-wide cap applies to it. The CPU limit still holds, since levelFor applies it later.
EngineLevel Engine::requestedLevel() const { return capped_ ? cap_ : configuredEngineLevel(); }

int32_t Engine::threadCount() const { return threads_ > 0 ? threads_ : engineThreadCount(); }

EngineLevel Engine::process(const FilterSettings& settings, const FrameTriple& frames,
                            const FrameOptions& options) {
    const FrameQuantities q = deriveFrameQuantities(settings);
    // Lives to the end of the call, so the row loops started from this thread use this count, and
    // the earlier one returns even when an exception leaves the call.
    const RowThreadsScope threads(threadCount());
    if (!state_) state_ = std::make_unique<EngineState>();  // after a move
    return runFrame(*state_, q, frames, requestedLevel(), options);
}

EngineLevel Engine::weightRows(const FilterSettings& settings, const FrameTriple& frames,
                               const FrameOptions& options, const WeightRowSink& sink) {
    const FrameQuantities q = deriveFrameQuantities(settings);
    const RowThreadsScope threads(threadCount());
    if (!state_) state_ = std::make_unique<EngineState>();
    return runWeightRows(*state_, q, frames, requestedLevel(), options, sink);
}

EngineLevel Engine::processDeep(const FilterSettings& settings, const DeepFrameTriple& frames,
                                const FrameOptions& options) {
    const RowThreadsScope threads(threadCount());
    if (!state_) state_ = std::make_unique<EngineState>();
    // Takes the settings themselves, not derived quantities, unlike the other frame calls.
    return runDeepFrame(*state_, settings, frames, options, requestedLevel());
}

int64_t Engine::countDetected(const FilterSettings& settings, const FrameTriple& frames,
                              const FrameOptions& options, uint8_t* mask, EngineLevel* ran) {
    const FrameQuantities q = deriveFrameQuantities(settings);
    const RowThreadsScope threads(threadCount());
    if (!state_) state_ = std::make_unique<EngineState>();
    return runDetectedCount(*state_, q, frames, requestedLevel(), options, mask, ran);
}

}  // namespace zelquin
