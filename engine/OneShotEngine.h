#pragma once

#include <memory>

#include "Engine.h"
#include "EngineLevel.h"

namespace zelquin {

// The engine of a one-shot call (processFrame and its siblings) for as long as the object
// lives: the calling thread's own engine, made at the thread's first call and freed when the
// thread ends, so that frame after frame on one thread neither allocates nor starts threads.
// It runs on every processor at the level `cap`. A call made while the thread's engine is
// in use (from a sink the engine calls) gets an engine of its own, freed with the object.
class OneShotEngine {
public:
    explicit OneShotEngine(EngineLevel cap);
    ~OneShotEngine();
    OneShotEngine(const OneShotEngine&) = delete;
    OneShotEngine& operator=(const OneShotEngine&) = delete;

    Engine* operator->() { return engine_; }

private:
    std::unique_ptr<Engine> nested_;
    Engine* engine_ = nullptr;
    bool lent_ = false;  // engine_ is the thread's own
};

}  // namespace zelquin
