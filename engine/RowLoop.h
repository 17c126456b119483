#pragma once

#include <cstdint>
#include <type_traits>

#include "RowPool.h"
#include "RunControl.h"

namespace zelquin {

// The pool that the row loops started from the calling thread use while the scope lives:
// an engine sets its own for the length of one call, so no loop reaches another engine's
// threads and nothing outside the call is changed. Without a scope, loops run on the
// calling thread alone.
class RowPoolScope {
public:
    explicit RowPoolScope(RowPool* pool);
    ~RowPoolScope();
    RowPoolScope(const RowPoolScope&) = delete;
    RowPoolScope& operator=(const RowPoolScope&) = delete;

private:
    RowPool* previous_;
};

// The thread count of the innermost scope's pool (1 outside every scope): per-thread
// scratch sized by it covers every thread number a row loop hands out.
int32_t rowLoopThreads();

// Runs fn on the blocks of 0 .. height - 1 on the scope's pool, or on the calling thread.
void runRowBlocks(int32_t height, int32_t block, RowBlockFunction fn, const void* context,
                  const std::atomic<bool>* stop);

// Rows per block: small enough that a held-up thread delays little, large enough that
// taking a block costs nothing next to its rows.
inline constexpr int32_t kRowBlock = 8;

// The row loop of every pass: rows 0 .. height - 1 handed out in blocks of kRowBlock as
// threads become free, each block's rows in ascending order. rowJob(y) (or rowJob(y,
// thread), thread in 0 .. rowLoopThreads() - 1, for per-thread scratch) must write only
// the output of row y, so neither the thread count nor the order of the rows changes a
// byte. Returns when every row is done; a height below 1 does nothing. Under a StopScope
// whose flag is set, the remaining rows are skipped. rowJob must not throw.
template <class RowJob>
void forEachRow(int32_t height, const RowJob& rowJob) {
    if (height < 1) return;
    struct Context {
        const RowJob& job;
        const std::atomic<bool>* stop;
    };
    const Context context{rowJob, activeStopFlag()};
    const RowBlockFunction fn = [](const void* opaque, int32_t y0, int32_t y1, int32_t thread) {
        const Context& c = *static_cast<const Context*>(opaque);
        for (int32_t y = y0; y < y1; ++y) {
            if (stopRequested(c.stop)) return;
            if constexpr (std::is_invocable_v<const RowJob&, int32_t, int32_t>) {
                c.job(y, thread);
            } else {
                (void)thread;
                c.job(y);
            }
        }
    };
    runRowBlocks(height, kRowBlock, fn, &context, context.stop);
}

// The fast passes' name for the same loop.
template <class RowJob>
void forEachRowShared(int32_t height, const RowJob& rowJob) {
    forEachRow(height, rowJob);
}

}  // namespace zelquin
