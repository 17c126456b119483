#include "ThreadCount.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace zelquin {

int32_t processorCount() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? int32_t(count) : 1;
}

}  // namespace zelquin
