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

RowPool& EngineState::poolOf(int32_t threads) {
    if (!pool || pool->threads() != threads) {
        pool.reset();  // its workers end before the new ones start
        pool = std::make_unique<RowPool>(threads);
    }
    return *pool;
}

namespace {

// The engine's state for one call, its pool in place for the call's row loops.
class CallScope {
public:
    CallScope(std::unique_ptr<EngineState>& state, int32_t threads)
        : state_(ensure(state)), pool_(&state_.poolOf(threads)) {}
    EngineState& state() { return state_; }

private:
    static EngineState& ensure(std::unique_ptr<EngineState>& state) {
        if (!state) state = std::make_unique<EngineState>();  // after a move
        return *state;
    }
    EngineState& state_;
    RowPoolScope pool_;
};

}  // namespace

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

void Engine::rest() {
    if (state_ && state_->pool) state_->pool->rest();
}

void Engine::forRowBlocks(int32_t height, int32_t block, RowBlockJob job, const void* context) {
    if (height < 1) return;
    struct Call {
        RowBlockJob job;
        const void* context;
    };
    const Call call{job, context};
    CallScope scope(state_, threadCount());
    const RowBlockFunction fn = [](const void* opaque, int32_t y0, int32_t y1, int32_t) {
        const Call& c = *static_cast<const Call*>(opaque);
        c.job(c.context, y0, y1);
    };
    runRowBlocks(height, block, fn, &call, nullptr);
}

int32_t Engine::threadCount() const { return threads_ > 0 ? threads_ : processorCount(); }

EngineLevel Engine::process(const FilterSettings& settings, const FrameTriple& frames,
                            const FrameOptions& options) {
    const FrameQuantities q = deriveFrameQuantities(settings);
    CallScope call(state_, threadCount());
    return runFrame(call.state(), q, frames, requestedLevel(), options);
}

EngineLevel Engine::weightRows(const FilterSettings& settings, const FrameTriple& frames,
                               const FrameOptions& options, const WeightRowSink& sink) {
    const FrameQuantities q = deriveFrameQuantities(settings);
    CallScope call(state_, threadCount());
    return runWeightRows(call.state(), q, frames, requestedLevel(), options, sink);
}

EngineLevel Engine::processDeep(const FilterSettings& settings, const DeepFrameTriple& frames,
                                const FrameOptions& options) {
    CallScope call(state_, threadCount());
    return runDeepFrame(call.state(), settings, frames, options, requestedLevel());
}

int64_t Engine::countDetected(const FilterSettings& settings, const FrameTriple& frames,
                              const FrameOptions& options, uint8_t* mask, EngineLevel* ran) {
    const FrameQuantities q = deriveFrameQuantities(settings);
    CallScope call(state_, threadCount());
    return runDetectedCount(call.state(), q, frames, requestedLevel(), options, mask, ran);
}

}  // namespace zelquin
