#pragma once

// The main() of a Google Benchmark program whose frames are drawn from a sky photo: takes
// --sky=<jpeg> (into skyPath) besides the library's own options, then runs the benchmarks.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace zelquin::bench {

inline int runSkyBenchmarks(int argc, char** argv, std::string& skyPath) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--sky=", 6) == 0) skyPath = argv[i] + 6;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zelquin::bench
