#include "OneShotEngine.h"

namespace zelquin {

namespace {

struct ThreadEngine {
    Engine engine;
    bool inUse = false;
};

ThreadEngine& threadEngine() {
    thread_local ThreadEngine own;
    return own;
}

}  // namespace

OneShotEngine::OneShotEngine(EngineLevel cap) {
    ThreadEngine& own = threadEngine();
    if (own.inUse) {
        nested_ = std::make_unique<Engine>();
        engine_ = nested_.get();
    } else {
        own.inUse = true;
        lent_ = true;
        engine_ = &own.engine;
    }
    engine_->setThreads(0);
    engine_->setLevelCap(cap);
}

OneShotEngine::~OneShotEngine() {
    if (lent_) threadEngine().inUse = false;
}

}  // namespace zelquin
