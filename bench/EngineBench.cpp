// Speed of the frame repair engine on made-up time-lapse frames at 1080p, 4K and 24 MP:
// processFrame at every engine level (realistic frames and the worst cases: a cut, dense
// noise), and each reference pass alone, with the default settings and with large radii.
// All passes run on every processor, as processFrame runs them. zelquin_goal_table prints
// the same figures as ratios against the memory limit and the peer filter.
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
#include "EngineLevel.h"
#include "ChangeMask.h"
#include "DeepFrame.h"
#include "KernelTable.h"
#include "MarginPlan.h"
#include "Engine.h"
#include "FrameQuantities.h"
#include "Passes.h"
#include "ProcessFrame.h"

namespace {

using zelquin::FilterSettings;
using zelquin::FrameQuantities;
using zelquin::bench::FrameTriple;

using zelquin::bench::SettingsCase;
using zelquin::bench::SizeCase;

// Search 12, padding 2 and blend 3, shared by the per-level and the per-pass benchmarks so that
// their "large" rows can be compared.
FilterSettings largeRadii() { return zelquin::bench::withRadii(12.0f, 2.0f, 3.0f); }

// Works on its own copy of the settings, so the caller's stay as they were for the benchmarks
// registered next to it.
FilterSettings withView(FilterSettings s, int32_t view) {
    s.debugMode = view;
    return s;
}

// Set by main while it reads the options, before any benchmark runs. Zero, a negative number or
// text that atoi reads as 0 all mean every processor.
int passThreads = 0;  // 0: every processor

// Each single-pass benchmark calls this before its first pass. The OpenMP setting outlasts a
// benchmark, so without the call a pass could run on the count an earlier benchmark left behind.
void usePassThreads() {
    omp_set_num_threads(passThreads > 0 ? passThreads : omp_get_num_procs());
}

// Call it after the timing loop, when the iteration count is final. The product is formed in 64
// bits because 100 iterations of a 6000 x 4000 frame already make 2.4 billion pixels, more than an
// int32_t holds.
void reportPixels(benchmark::State& state, const FrameTriple& f) {
    state.SetItemsProcessed(int64_t(state.iterations()) * f.width * f.height);
}

// The engine's view of a bench triple; current may be a working copy.
zelquin::FrameTriple framesOf(const FrameTriple& f, uint8_t* current = nullptr) {
    // The view needs a writable current pointer even for passes that only read. A pass that writes
    // the frame must therefore be given a working copy; otherwise it would change the triple that
    // other benchmarks share.
    return {current != nullptr ? current : const_cast<uint8_t*>(f.current.data()), f.previous.data(),
            f.next.data(), f.pitch, f.width, f.height};
}

// The change mask of a frame triple, as the detection pass leaves it.
std::vector<uint8_t> detect(const FrameTriple& f, const FrameQuantities& q) {
    // One byte per pixel with no row padding, unlike the frames, which step by pitch.
    std::vector<uint8_t> mask(size_t(f.width) * f.height);
    zelquin::detectTransients(mask.data(), q.thresholdSq, q.searchReach, framesOf(f));
    return mask;
}

// Counts nonzero bytes, so the result does not depend on which value a pass uses as its mark.
int64_t countMarked(const std::vector<uint8_t>& mask) {
    int64_t n = 0;
    for (uint8_t b : mask) n += b != 0;
    return n;
}

// Wall-clock time: the passes run on every processor, so the main thread's CPU time
// would say little.
template <class Fn>
void add(const std::string& name, Fn fn) {
    // Only registers: fn runs later, from RunSpecifiedBenchmarks in main. Whatever it points to
    // must still exist then, which is why the benchmarks capture settings by value and main keeps
    // the frames in static vectors.
    benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// processFrame at a level on a fresh copy of the current frame per iteration (the copy is
// not timed); fails the benchmark if the level did not run.
auto processBench(const FrameTriple* frames, FilterSettings settings,
                  zelquin::EngineLevel level = zelquin::configuredEngineLevel()) {
    // Captures the frames by pointer, since copying a triple into each benchmark would cost up to
    // 288 MB, and the settings and level by value.
    return [frames, settings, level](benchmark::State& state) {
        const FrameTriple& f = *frames;
        std::vector<uint8_t> work;
        zelquin::EngineLevel ran = level;
        zelquin::Engine engine;  // kept over the iterations, as a filter instance keeps one
        // Declared outside the loop, so buffers the engine keeps are carried from one iteration to
        // the next and their first setup is spread over the run.
        engine.setLevelCap(level);
        for (auto _ : state) {
            state.PauseTiming();
            // The engine writes its result into work, so without this copy the second iteration
            // would be given an already repaired frame. After the first assignment the vector has
            // its full size and is not allocated again.
            work = f.current;
            state.ResumeTiming();
            ran = engine.process(settings, zelquin::FrameTriple{work.data(), f.previous.data(), f.next.data(),
                                                                f.pitch, f.width, f.height});
            benchmark::DoNotOptimize(work.data());
        }
        // A figure filed under one level's name must come from that level, so another returned
        // level turns the result into an error. The check sees the last iteration's level.
        if (ran != level) state.SkipWithError("the frame ran on another level");
        reportPixels(state, f);
    };
}

// The 16-bit entry on the triple widened (each 8-bit sample the high byte, a fixed pattern
// the low one), on an engine held over the iterations at the configured level; fails the
// benchmark if a fast level did not run.
auto deepBench(const FrameTriple* frames) {
    return [frames](benchmark::State& state) {
        const FrameTriple& f = *frames;
        auto widen = [&f](const std::vector<uint8_t>& bytes) {
            std::vector<uint16_t> samples(bytes.size());
            for (size_t i = 0; i < bytes.size(); ++i) samples[i] = uint16_t(bytes[i] << 8 | ((i * 37) & 255));
            return samples;
        };
        const std::vector<uint16_t> current = widen(f.current), previous = widen(f.previous), next = widen(f.next);
        std::vector<uint16_t> work;
        zelquin::Engine engine;
        zelquin::EngineLevel ran = zelquin::EngineLevel::Reference;
        for (auto _ : state) {
            state.PauseTiming();
            work = current;
            state.ResumeTiming();
            ran = engine.processDeep(FilterSettings{}, zelquin::DeepFrameTriple{work.data(), previous.data(), next.data(),
                                                                                f.pitch * 2, f.width, f.height});
            benchmark::DoNotOptimize(work.data());
        }
        if (!zelquin::isFastLevel(ran)) state.SkipWithError("the frame ran on the reference");
        reportPixels(state, f);
    };
}

// processFrame at every level the CPU runs, on realistic frames and the worst cases.
void registerLevels(const std::string& sizeName, const FrameTriple* real, const FrameTriple* cut,
                    const FrameTriple* noise) {
    const std::pair<const char*, const FrameTriple*> contents[] = {
        {"real", real}, {"cut", cut}, {"noise", noise}};
    const std::pair<const char*, FilterSettings> settings[] = {{"default", FilterSettings{}},
                                                               {"large", largeRadii()}};
    for (const auto& [contentName, frames] : contents) add("deep/" + sizeName + "/" + contentName, deepBench(frames));
    for (int32_t l = 0; l <= static_cast<int32_t>(zelquin::cpuEngineLevel()); ++l) {
        const auto level = static_cast<zelquin::EngineLevel>(l);
        for (const auto& [contentName, frames] : contents)
            for (const auto& [settingsName, s] : settings)
                add(std::string("level/") + zelquin::engineLevelName(level) + "/" + sizeName + "/" +
                        contentName + "/" + settingsName,
                    processBench(frames, s, level));
    }
}

// The frame quantities are derived once here and captured by value, so the pass timings leave the
// derivation out and the lambdas stay valid after this function returns.
void registerFor(const std::string& sizeName, const FrameTriple* frames,
                 const SettingsCase& sc) {
    const std::string suffix = "/" + sizeName + "/" + sc.name;
    const FilterSettings settings = sc.settings;
    const FrameQuantities q = zelquin::deriveFrameQuantities(settings);

    // No level is given, so this takes the configured one, whereas registerLevels names its levels
    // explicitly.
    add("processFrame" + suffix, processBench(frames, settings));
    add("processFrame" + suffix + "/outline", processBench(frames, withView(settings, 3)));

    // Detection writes to the mask and not to the frames, so the iterations can share the original
    // triple and need no paused copying.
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
                                     // Taken after the loop, outside the timing. It shows how many
                                     // pixels the later passes have to deal with for this size and
                                     // these settings.
                                     state.counters["marked"] = double(countMarked(mask));
                                     reportPixels(state, f);
                                 });

    add("repairPass" + suffix,
                                 [frames, q, settings](benchmark::State& state) {
                                     const FrameTriple& f = *frames;
                                     usePassThreads();
                                     // Built once from the untouched current frame, before the
                                     // loop, so only the repair itself is timed.
                                     const std::vector<uint8_t> mask = detect(f, q);
                                     std::vector<uint8_t> work;
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         // The repair changes the current frame in place. Starting
                                         // again from the original gives each iteration the same
                                         // pixels to repair under the same mask.
                                         work = f.current;
                                         state.ResumeTiming();
                                         zelquin::repairPass(mask.data(), q,
                                                             framesOf(f, work.data()));
                                         benchmark::DoNotOptimize(work.data());
                                     }
                                     reportPixels(state, f);
                                 });

    // Input and output are separate buffers and the input mask stays as it was, so the pass can be
    // repeated without restoring anything.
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
                                     // Set beside the "marked" counter of detectTransients with
                                     // the same suffix, this tells how far the reach enlarged the
                                     // marked area.
                                     state.counters["grown"] = double(countMarked(grown));
                                     reportPixels(state, f);
                                 });

    add("outlinePass" + suffix,
                                 [frames, q](benchmark::State& state) {
                                     const FrameTriple& f = *frames;
                                     usePassThreads();
                                     const std::vector<uint8_t> mask = detect(f, q);
                                     std::vector<uint8_t> grown(mask.size());
                                     // The outline is drawn from the grown mask, so detection and
                                     // growth both run first, once and untimed.
                                     zelquin::growMask(grown.data(), mask.data(), q.reachSq,
                                                       f.width, f.height);
                                     std::vector<uint8_t> work;
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         // The outline is painted into the frame, so each
                                         // iteration starts from a clean copy, made while the
                                         // clock is paused.
                                         work = f.current;
                                         state.ResumeTiming();
                                         zelquin::outlinePass(grown.data(),
                                                              framesOf(f, work.data()).currentView());
                                         benchmark::DoNotOptimize(work.data());
                                     }
                                     reportPixels(state, f);
                                 });
}

// Each row kernel of the detection table at every level, on rows of the sky frames: the
// per-kernel numbers beside the whole-frame ones.
void registerKernels(const FrameTriple* frames) {
    // Only the default settings are used here, and main passes the 1080p triple, so the kernel
    // figures describe that one size.
    const FrameQuantities q = zelquin::deriveFrameQuantities(FilterSettings{});
    // Starts at 1: level 0 gets no kernel benchmarks, although registerLevels does time whole
    // frames with it.
    for (int32_t l = 1; l <= static_cast<int32_t>(zelquin::cpuEngineLevel()); ++l) {
        const auto level = static_cast<zelquin::EngineLevel>(l);
        const std::string name = zelquin::engineLevelName(level);
        add("kernel/changedColumns/" + name, [frames, q, level](benchmark::State& state) {
            const zelquin::fast::DetectKernels k = zelquin::fast::detectKernels(level);
            const FrameTriple& f = *frames;
            // Room for a whole row, in case every column has changed. The rows reuse it in turn.
            std::vector<int32_t> columns(size_t(f.width));
            for (auto _ : state)
                for (int32_t y = 0; y < f.height; ++y)
                    benchmark::DoNotOptimize(k.changedColumns(f.current.data() + ptrdiff_t(y) * f.pitch,
                                                              f.previous.data() + ptrdiff_t(y) * f.pitch, f.width,
                                                              q.thresholdSq, columns.data()));
            reportPixels(state, f);
        });
        // A colour found nowhere: every window of the default search scanned in full.
        add("kernel/windowHas/" + name, [frames, q, level](benchmark::State& state) {
            // The loop condition keeps the window's right edge inside the row. With a reach of 7
            // and a width of 1920, x goes 0, 64, ... 1856, which makes 30 windows per iteration.
            const zelquin::fast::DetectKernels k = zelquin::fast::detectKernels(level);
            const FrameTriple& f = *frames;
            const uint8_t colour[4] = {1, 254, 1, 0};
            int64_t windows = 0;
            for (auto _ : state)
                for (int32_t x = 0; x + 2 * q.searchReach < f.width; x += 64, ++windows)
                    benchmark::DoNotOptimize(k.windowHas(f.previous.data(), f.pitch, x, x + 2 * q.searchReach, 0,
                                                         2 * q.searchReach, q.searchReach, colour, q.thresholdSq));
            // windows adds up over all iterations, and kIsRate divides that sum by the measured
            // time. Pixels per second would mislead here, because the windows cover only part of
            // the frame.
            state.counters["windows/s"] = benchmark::Counter(double(windows), benchmark::Counter::kIsRate);
        });
        // The margin and view kernels over every row of the frame, with weights from a
        // ramp of distances (a quarter of the pixels at weight 0).
        add("kernel/margin/" + name, [frames, q, level](benchmark::State& state) {
            const zelquin::fast::MarginKernels k = zelquin::fast::kernelTable(level).margin;
            const FrameTriple& f = *frames;
            const zelquin::fast::MarginPlan plan = zelquin::fast::planMargin(q, f.width, f.height);
            // Plan and table are built before the loop, so the row kernels are timed without that
            // setup.
            const zelquin::fast::WeightTable weightOf(q, plan);
            std::vector<int32_t> distance(size_t(f.width));
            std::vector<float> weights(size_t(f.width));
            std::vector<uint8_t> mask(size_t(f.width));
            for (int32_t x = 0; x < f.width; ++x) {
                // Columns 0 to 9 get the distances 0, 1, 2, out of reach, 4, 5, 6, out of reach,
                // 8, 0. Neighbouring pixels thus differ in weight, and no run of equal weights is
                // longer than the pattern allows.
                distance[size_t(x)] = x % 4 == 3 ? zelquin::kOutOfReach : x % 9;
                mask[size_t(x)] = x % 5 == 0;
            }
            // Copied once, to leave the shared triple alone. Later iterations carry on from the
            // rows that earlier ones blended, greyed and painted.
            std::vector<uint8_t> work = f.current;
            for (auto _ : state) {
                for (int32_t y = 0; y < f.height; ++y) {
                    uint8_t* row = work.data() + ptrdiff_t(y) * f.pitch;
                    // Has to come first: it fills the weights that blendRow and greyRow read for
                    // the same row.
                    k.weightRow(distance.data(), f.width, weightOf, weights.data());
                    k.blendRow(row, f.previous.data() + ptrdiff_t(y) * f.pitch, f.next.data() + ptrdiff_t(y) * f.pitch,
                               weights.data(), f.width);
                    k.greyRow(row, weights.data(), f.width);
                    k.paintMarkedRow(row, mask.data(), f.width);
                }
                benchmark::DoNotOptimize(work.data());
            }
            reportPixels(state, f);
        });
    }
}

}  // namespace

// The order matters: own options are taken out, the frames are built, the benchmarks that point to
// them are registered, and only then does the library parse its flags and run the selection.
int main(int argc, char** argv) {
    std::string skyPath = ZELQUIN_SKY_JPEG;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sky=", 6) == 0) {
            skyPath = argv[i] + 6;
        } else if (std::strncmp(argv[i], "--pass-threads=", 15) == 0) {
            passThreads = std::atoi(argv[i] + 15);
        } else {
            // The loop starts at 0 so that the program name is passed on as well; the benchmark
            // library expects it in first place.
            args.push_back(argv[i]);
        }
    }
    int benchArgc = int(args.size());

    static const SizeCase sizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}, {"24MP", 6000, 4000}};
    static const SettingsCase settingsCases[] = {{"default", FilterSettings{}},
                                                 {"large", largeRadii()}};
    // Registered benchmarks hold pointers to the elements, so these vectors must not grow once
    // registration has begun. At 6000 x 4000 a frame takes 96 MB, a triple 288 MB, and the three
    // variants together 864 MB.
    static std::vector<FrameTriple> triples, cuts, noises;
    try {
        const zelquin::bench::Photo sky = zelquin::bench::loadJpeg(skyPath);
        for (const SizeCase& s : sizes)
            triples.push_back(zelquin::bench::makeFrameTriple(sky, s.width, s.height));
        for (const FrameTriple& t : triples) {
            cuts.push_back(zelquin::bench::cutOf(t));
            noises.push_back(zelquin::bench::noiseOf(t));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin_bench: %s (pass the sky photo with --sky=<jpeg>)\n",
                     e.what());
        return 1;
    }
    registerKernels(&triples[0]);
    // The index ties the four lists together: sizes, triples, cuts and noises must keep the same
    // order and length.
    for (size_t i = 0; i < triples.size(); ++i) {
        registerLevels(sizes[i].name, &triples[i], &cuts[i], &noises[i]);
        for (const SettingsCase& sc : settingsCases) registerFor(sizes[i].name, &triples[i], sc);
    }

    // Removes the flags the library knows from args and lowers benchArgc, so the check below sees
    // only what nobody recognised and ends the program with 1.
    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
