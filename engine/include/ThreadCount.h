#pragma once

#include <cstdint>

namespace zelquin {

// The processors this process may run on (its CPU affinity where the system has one), at
// least 1: the thread count of an Engine made with 0 threads, asked again at every frame.
int32_t processorCount();

}  // namespace zelquin
