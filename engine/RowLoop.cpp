#include "RowLoop.h"

namespace zelquin {

namespace {
thread_local RowPool* scopePool = nullptr;  // null: no scope
}  // namespace

RowPoolScope::RowPoolScope(RowPool* pool) : previous_(scopePool) { scopePool = pool; }

RowPoolScope::~RowPoolScope() { scopePool = previous_; }

int32_t rowLoopThreads() { return scopePool != nullptr ? scopePool->threads() : 1; }

void runRowBlocks(int32_t height, int32_t block, RowBlockFunction fn, const void* context,
                  const std::atomic<bool>* stop) {
    if (scopePool != nullptr) {
        scopePool->run(height, block, fn, context, stop);
        return;
    }
    for (int32_t y0 = 0; y0 < height; y0 += block) fn(context, y0, y0 + block < height ? y0 + block : height, 0);
}

}  // namespace zelquin
