#pragma once

// The engines of one filter instance: MLT may render several frames of one instance at once
// (real_time = -N), and an Engine takes one call at a time. Each frame borrows an engine for
// its run and hands it back; taking and returning are lock-free exchanges on a fixed row of
// slots, so render threads never wait on each other. A frame that finds every slot empty
// (more frames in flight than slots) gets an engine made for it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine.h"

namespace zelquin::mlt {

// What one frame's run owns: the engine, the scratch frames of the views that need the
// engine's channel order, the neighbours brought to the frame's exposure, and a YUV frame's
// pixels (as decoded, and repaired).
struct RenderState {
    Engine engine;
    std::vector<uint8_t> original;
    std::vector<uint8_t> repaired;
    std::vector<uint8_t> previous;
    std::vector<uint8_t> next;
    std::vector<uint8_t> matchedPrevious;
    std::vector<uint8_t> matchedNext;
};

class EnginePool {
public:
    static constexpr size_t kSlots = 32;

    EnginePool() = default;
    ~EnginePool();
    EnginePool(const EnginePool&) = delete;
    EnginePool& operator=(const EnginePool&) = delete;

    // An engine for one frame; returned to the pool when the handle goes.
    struct Deleter {
        EnginePool* pool;
        void operator()(RenderState* state) const { pool->giveBack(state); }
    };
    using Borrowed = std::unique_ptr<RenderState, Deleter>;
    Borrowed borrow();

private:
    void giveBack(RenderState* state);
    std::array<std::atomic<RenderState*>, kSlots> slots_{};
};

}  // namespace zelquin::mlt
