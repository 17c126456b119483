/*
 * Turns a requested count, the CPU affinity and OMP_NUM_THREADS into a thread plan, and moves
 * threads back to the affinity recorded during static initialisation.
 */
#include "support/Threads.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zelquin::cli {

namespace {

// The affinity the process started with, taken before main() starts any thread.
struct StartAffinity {
    cpu_set_t set;
    bool known = false;
    StartAffinity() {
        CPU_ZERO(&set);
        known = sched_getaffinity(0, sizeof set, &set) == 0;
    }
};
const StartAffinity g_startAffinity;

}  // namespace

int onlineProcessors() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : availableProcessors();
}

void confineThreadsToStartAffinity() {
    if (!g_startAffinity.known) return;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* entry = ::readdir(tasks)) {
        // The folder also lists "." and "..", for which atoi gives 0.
        const pid_t tid = pid_t(std::atoi(entry->d_name));
        if (tid <= 0) continue;
        cpu_set_t current;
        CPU_ZERO(&current);
        // This fails for a thread that ended after its entry was read; the others are still
        // handled.
        if (sched_getaffinity(tid, sizeof current, &current) != 0) continue;
        if (!CPU_EQUAL(&current, &g_startAffinity.set)) sched_setaffinity(tid, sizeof g_startAffinity.set, &g_startAffinity.set);
    }
    ::closedir(tasks);
}

int availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Reads the calling thread's mask as it is now, not the one recorded at the start. The
    // fallback is raised to 1 because hardware_concurrency may return 0.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return int(std::max(std::thread::hardware_concurrency(), 1u));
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
