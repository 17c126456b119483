/*
 * Holds the process-wide thread count: a positive cap is returned unchanged, otherwise the number
 * of processors.
 */
#include "ThreadCount.h"

#include <omp.h>

#include <atomic>

namespace zelquin {

namespace {
std::atomic<int32_t> threadCap{0};
}  // namespace

void setEngineThreadCount(int32_t threads) { threadCap.store(threads > 0 ? threads : 0); }

int32_t engineThreadCount() {
    const int32_t cap = threadCap.load();
    return cap > 0 ? cap : omp_get_num_procs();
}

}  // namespace zelquin
