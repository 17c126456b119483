#pragma once

#include <cstdint>

namespace zelquin {

// The row loop of every pass: rows 0 .. height - 1 shared out by OpenMP's static schedule
// (one contiguous block per thread), each thread taking its rows in ascending order.
// rowJob(y) must write only the output of row y, so the result does not depend on the
// thread count. Returns when every row is done; a height below 1 does nothing.
template <class RowJob>
void forEachRow(int32_t height, const RowJob& rowJob) {
    if (height < 1) return;
#pragma omp parallel for schedule(static)
    for (int32_t y = 0; y < height; ++y) {
        rowJob(y);
    }
}

}  // namespace zelquin
