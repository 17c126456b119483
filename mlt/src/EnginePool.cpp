#include "EnginePool.h"

namespace zelquin::mlt {

EnginePool::~EnginePool() {
    for (auto& slot : slots_) delete slot.exchange(nullptr);
}

EnginePool::Borrowed EnginePool::borrow() {
    for (auto& slot : slots_) {
        if (slot.load(std::memory_order_relaxed) == nullptr) continue;
        if (RenderState* state = slot.exchange(nullptr, std::memory_order_acquire)) return Borrowed(state, Deleter{this});
    }
    // A fresh Engine takes the engine's own thread count and level, as the tool's engines do.
    return Borrowed(new RenderState(), Deleter{this});
}

void EnginePool::giveBack(RenderState* state) {
    for (auto& slot : slots_) {
        RenderState* empty = nullptr;
        if (slot.compare_exchange_strong(empty, state, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    delete state;  // more engines than slots: this one was made for a crowd of frames
}

}  // namespace zelquin::mlt
