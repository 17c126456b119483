#pragma once

// How many threads each stage of a run may use.

#include <optional>

namespace zelquin::cli {

struct ThreadPlan {
    // The most threads any stage runs: the decoder, each colour conversion, the filter's
    // row loops, the encoder, the photo decoders and image writers. 1 runs every stage in
    // turn on the calling thread; more overlaps the stages, each on threads of its own.
    int stage = 1;
    int engine = 1;  // the filter's row loops: stage, or less when OMP_NUM_THREADS says so
    // True when the user chose (--threads): the codecs get the count; otherwise they keep
    // FFmpeg's own choice (every processor the process may run on), as before.
    bool explicitCount = false;
};

// --threads when given, else the processors this process may run on (its CPU affinity);
// OMP_NUM_THREADS caps the filter's loops further.
ThreadPlan planThreads(std::optional<int> requested);

// The processors the process may run on (sched_getaffinity), at least 1.
int availableProcessors();

// The processors online, whatever the affinity.
int onlineProcessors();

// The processors a thread of this process can move itself onto: those of its control
// group's cpuset (a container's, a Slurm job's), which no affinity call can leave; at least
// availableProcessors(). An affinity narrower than this (taskset) is one that a library's
// threads setting their own (x265's pool) would leave.
int reachableProcessors();

// The first number of OMP_NUM_THREADS when it is set to a positive one.
std::optional<int> ompNumThreads();

}  // namespace zelquin::cli
