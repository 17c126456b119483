#pragma once

// Rows of a frame shared out among `threads` threads (the run's engine thread count), for
// the tool's own passes over whole frames (exposure matching, high bytes of deep frames),
// in small blocks as threads become free. rowJob(y) must write only row y's output, so the
// result does not depend on the thread count.

#include <algorithm>
#include <cstdint>

namespace zelquin::cli {

template <class RowJob>
void forEachRowInParallel(int32_t threads, int32_t height, const RowJob& rowJob) {
    if (height < 1) return;
#pragma omp parallel for schedule(dynamic, 8) num_threads(std::max(threads, 1))
    for (int32_t y = 0; y < height; ++y) rowJob(y);
}

}  // namespace zelquin::cli
