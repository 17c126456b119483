// Speed of the frame repair engine on made-up time-lapse frames at 1080p and 4K:
// processFrame as a whole and each pass alone, with the default settings and with large
// radii. All passes run on every processor, as processFrame runs them.
//
//   zelquin_bench [--sky=<jpeg>] [--pass-threads=<n>] [--benchmark_min_time=0.05]
//                 [--benchmark_filter=...]
//
// --pass-threads runs the single-pass benchmarks on n threads instead of every processor
// (processFrame always sets the processor count itself), for figures per core that a
// shared machine disturbs less.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "ChangeMask.h"
#include "FrameQuantities.h"
#include "Passes.h"
#include "ProcessFrame.h"

namespace {

using zelquin::FilterSettings;
using zelquin::FrameQuantities;
using zelquin::bench::FrameTriple;

struct SizeCase {
    const char* name;
    int32_t width, height;
};

struct SettingsCase {
    const char* name;
    FilterSettings settings;
};

FilterSettings largeRadii() {
    FilterSettings s;
    s.searchRadius = 12.0f;
    s.paddingRadius = 2.0f;
    s.blendRadius = 3.0f;
    return s;
}

FilterSettings withView(FilterSettings s, int32_t view) {
    s.debugMode = view;
    return s;
}

int passThreads = 0;  // 0: every processor

void usePassThreads() {
    omp_set_num_threads(passThreads > 0 ? passThreads : omp_get_num_procs());
}

void reportPixels(benchmark::State& state, const FrameTriple& f) {
    state.SetItemsProcessed(int64_t(state.iterations()) * f.width * f.height);
}

// The engine's view of a bench triple; current may be a working copy.
zelquin::FrameTriple framesOf(const FrameTriple& f, uint8_t* current = nullptr) {
    return {current != nullptr ? current : const_cast<uint8_t*>(f.current.data()), f.previous.data(),
            f.next.data(), f.pitch, f.width, f.height};
}

// The change mask of a frame triple, as the detection pass leaves it.
std::vector<uint8_t> detect(const FrameTriple& f, const FrameQuantities& q) {
    std::vector<uint8_t> mask(size_t(f.width) * f.height);
    zelquin::detectTransients(mask.data(), q.thresholdSq, q.searchReach, framesOf(f));
    return mask;
}

int64_t countMarked(const std::vector<uint8_t>& mask) {
    int64_t n = 0;
    for (uint8_t b : mask) n += b != 0;
    return n;
}

// Wall-clock time: the passes run on every processor, so the main thread's CPU time
// would say little.
template <class Fn>
void add(const std::string& name, Fn fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// processFrame on a fresh copy of the current frame per iteration (the copy is not timed).
auto processBench(const FrameTriple* frames, FilterSettings settings) {
    return [frames, settings](benchmark::State& state) {
        const FrameTriple& f = *frames;
        std::vector<uint8_t> work;
        for (auto _ : state) {
            state.PauseTiming();
            work = f.current;
            state.ResumeTiming();
            zelquin::processFrame(settings, work.data(), f.previous.data(), f.next.data(),
                                  f.pitch, f.width, f.height);
            benchmark::DoNotOptimize(work.data());
        }
        reportPixels(state, f);
    };
}

void registerFor(const std::string& sizeName, const FrameTriple* frames,
                 const SettingsCase& sc) {
    const std::string suffix = "/" + sizeName + "/" + sc.name;
    const FilterSettings settings = sc.settings;
    const FrameQuantities q = zelquin::deriveFrameQuantities(settings);

    add("processFrame" + suffix, processBench(frames, settings));
    add("processFrame" + suffix + "/outline", processBench(frames, withView(settings, 3)));

    add("detectTransients" + suffix,
                                 [frames, q](benchmark::State& state) {
                                     const FrameTriple& f = *frames;
                                     usePassThreads();
                                     std::vector<uint8_t> mask(size_t(f.width) * f.height);
                                     for (auto _ : state) {
                                         zelquin::detectTransients(
                                             mask.data(), q.thresholdSq, q.searchReach, framesOf(f));
                                         benchmark::DoNotOptimize(mask.data());
                                     }
                                     state.counters["marked"] = double(countMarked(mask));
                                     reportPixels(state, f);
                                 });

    add("repairPass" + suffix,
                                 [frames, q, settings](benchmark::State& state) {
                                     const FrameTriple& f = *frames;
                                     usePassThreads();
                                     const std::vector<uint8_t> mask = detect(f, q);
                                     std::vector<uint8_t> work;
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         work = f.current;
                                         state.ResumeTiming();
                                         zelquin::repairPass(mask.data(), q,
                                                             framesOf(f, work.data()));
                                         benchmark::DoNotOptimize(work.data());
                                     }
                                     reportPixels(state, f);
                                 });

    add("growMask" + suffix,
                                 [frames, q](benchmark::State& state) {
                                     const FrameTriple& f = *frames;
                                     usePassThreads();
                                     const std::vector<uint8_t> mask = detect(f, q);
                                     std::vector<uint8_t> grown(mask.size());
                                     for (auto _ : state) {
                                         zelquin::growMask(grown.data(), mask.data(), q.reachSq,
                                                           f.width, f.height);
                                         benchmark::DoNotOptimize(grown.data());
                                     }
                                     state.counters["grown"] = double(countMarked(grown));
                                     reportPixels(state, f);
                                 });

    add("outlinePass" + suffix,
                                 [frames, q](benchmark::State& state) {
                                     const FrameTriple& f = *frames;
                                     usePassThreads();
                                     const std::vector<uint8_t> mask = detect(f, q);
                                     std::vector<uint8_t> grown(mask.size());
                                     zelquin::growMask(grown.data(), mask.data(), q.reachSq,
                                                       f.width, f.height);
                                     std::vector<uint8_t> work;
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         work = f.current;
                                         state.ResumeTiming();
                                         zelquin::outlinePass(grown.data(),
                                                              framesOf(f, work.data()).currentView());
                                         benchmark::DoNotOptimize(work.data());
                                     }
                                     reportPixels(state, f);
                                 });
}

}  // namespace

int main(int argc, char** argv) {
    std::string skyPath = ZELQUIN_SKY_JPEG;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sky=", 6) == 0) {
            skyPath = argv[i] + 6;
        } else if (std::strncmp(argv[i], "--pass-threads=", 15) == 0) {
            passThreads = std::atoi(argv[i] + 15);
        } else {
            args.push_back(argv[i]);
        }
    }
    int benchArgc = int(args.size());

    static const SizeCase sizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};
    static const SettingsCase settingsCases[] = {{"default", FilterSettings{}},
                                                 {"large", largeRadii()}};
    static std::vector<FrameTriple> triples;
    try {
        const zelquin::bench::Photo sky = zelquin::bench::loadJpeg(skyPath);
        for (const SizeCase& s : sizes)
            triples.push_back(zelquin::bench::makeFrameTriple(sky, s.width, s.height));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin_bench: %s (pass the sky photo with --sky=<jpeg>)\n",
                     e.what());
        return 1;
    }
    for (size_t i = 0; i < triples.size(); ++i)
        for (const SettingsCase& sc : settingsCases) registerFor(sizes[i].name, &triples[i], sc);

    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
