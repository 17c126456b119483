#pragma once

#include <cstdint>

#include "RunControl.h"

namespace zelquin {

// The thread count of the row loops that the calling thread starts while the scope lives:
// the engine sets it for the length of one call, so the count reaches every loop through a
// num_threads clause and the caller's own OpenMP setting is never changed.
class RowThreadsScope {
public:
    explicit RowThreadsScope(int32_t threads);
    ~RowThreadsScope();
    RowThreadsScope(const RowThreadsScope&) = delete;
    RowThreadsScope& operator=(const RowThreadsScope&) = delete;

private:
    int32_t previous_;
};

// The innermost scope's count on this thread; outside every scope, OpenMP's own default.
// Per-thread scratch sized by it covers every thread number a row loop hands out.
int32_t rowLoopThreads();

// The row loop of every pass: rows 0 .. height - 1 shared out by OpenMP's static schedule
// (one contiguous block per thread), each thread taking its rows in ascending order.
// rowJob(y) must write only the output of row y, so the result does not depend on the
// thread count. Returns when every row is done; a height below 1 does nothing. Under a
// StopScope whose flag is set, the remaining rows are skipped.
template <class RowJob>
void forEachRow(int32_t height, const RowJob& rowJob) {
    if (height < 1) return;
    const std::atomic<bool>* const stop = activeStopFlag();
#pragma omp parallel for schedule(static) num_threads(rowLoopThreads())
    for (int32_t y = 0; y < height; ++y) {
        if (stopRequested(stop)) continue;
        rowJob(y);
    }
}

// The row loop of the fast passes: the same contract (rowJob(y) writes only row y's output,
// so neither the thread count nor the order of the rows changes a byte), but rows are
// handed out in small blocks as threads become free, so a thread that the machine's other
// work holds up delays only its current block instead of a sixth of the frame.
template <class RowJob>
void forEachRowShared(int32_t height, const RowJob& rowJob) {
    if (height < 1) return;
    const std::atomic<bool>* const stop = activeStopFlag();
#pragma omp parallel for schedule(dynamic, 8) num_threads(rowLoopThreads())
    for (int32_t y = 0; y < height; ++y) {
        if (stopRequested(stop)) continue;
        rowJob(y);
    }
}

}  // namespace zelquin
