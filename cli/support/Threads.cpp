#include "support/Threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zelquin::cli {

int onlineProcessors() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : availableProcessors();
}

int availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Reads the calling thread's mask as it is now, not the one recorded at the start. The
    // fallback is raised to 1 because hardware_concurrency may return 0.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return int(std::max(std::thread::hardware_concurrency(), 1u));
}

int reachableProcessors() {
    // A thread of its own asks for every processor; the kernel grants those of the cpuset.
    int reachable = 0;
    std::thread probe([&reachable] {
        cpu_set_t every;
        CPU_ZERO(&every);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &every);
        cpu_set_t granted;
        CPU_ZERO(&granted);
        if (sched_setaffinity(0, sizeof every, &every) == 0 && sched_getaffinity(0, sizeof granted, &granted) == 0)
            reachable = CPU_COUNT(&granted);
    });
    probe.join();
    return std::max(reachable, availableProcessors());
}

std::optional<int> ompNumThreads() {
    const char* text = std::getenv("OMP_NUM_THREADS");
    if (!text) return std::nullopt;
    // A list ("8,4") sets nested levels; the first is the outer one.
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "8,4" stops at the comma and gives 8, whereas "8x", "0" and "-2" count as not set.
    if (end == text || value <= 0 || (*end != '\0' && *end != ',')) return std::nullopt;
    return int(std::min<long>(value, 1 << 16));
}

ThreadPlan planThreads(std::optional<int> requested) {
    ThreadPlan plan;
    plan.explicitCount = requested.has_value();
    plan.stage = requested ? *requested : availableProcessors();
    plan.engine = plan.stage;
    // With 16 processors and OMP_NUM_THREADS=4, stage is 16 and engine 4; a value of 32 leaves
    // both at 16.
    if (const auto omp = ompNumThreads()) plan.engine = std::min(plan.engine, *omp);
    return plan;
}

}  // namespace zelquin::cli
