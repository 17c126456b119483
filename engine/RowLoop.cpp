/*
 * Keeps the row loops' thread count in a thread-local variable that nested scopes set and restore
 * in reverse order.
 */
#include "RowLoop.h"

#include <omp.h>

namespace zelquin {

namespace {
thread_local int32_t scopeThreads = 0;  // 0: no scope
}  // namespace

RowThreadsScope::RowThreadsScope(int32_t threads) : previous_(scopeThreads) {
    // Stored as at least 1, since 0 would read as no scope.
    scopeThreads = threads > 0 ? threads : 1;
}

RowThreadsScope::~RowThreadsScope() { scopeThreads = previous_; }

int32_t rowLoopThreads() { return scopeThreads > 0 ? scopeThreads : omp_get_max_threads(); }

}  // namespace zelquin
