// The engine's speed against its goals, measured side by side in one run on the same
// frames: every engine level, a pass that only reads three frames and writes one (the
// memory limit), and FFmpeg's tmedian=radius=1 through libavfilter (the peer filter).
//
//   zelquin_goal_table [--sky=<jpeg>] [--runs=<n>] [--quick] [--scene-options] [--whole]
//
// --scene-options prints only the table of what the tool's --match-exposure and
// --max-marked add to a 4K frame; --whole only the tables of what whole objects add to a
// 1080p and a 4K frame, the frame with every pixel changed included.
//
// Frames per second are medians of --runs timings of one frame each (the current frame is
// restored before every run, outside the timing). The reference engine is timed on a
// central 640 x 360 crop of the same frames and scaled by pixel count: its cost per pixel
// does not depend on where the pixel lies, and some of its cases take minutes per frame.

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "Engine.h"
#include "EngineLevel.h"
#include "OptionCosts.h"
#include "WholeCosts.h"
#include "PeerFilter.h"
#include "ProcessFrame.h"

namespace {

using zelquin::EngineLevel;
using zelquin::FilterSettings;
using zelquin::bench::FrameTriple;

using zelquin::bench::SettingsCase;
using Size = zelquin::bench::SizeCase;
using zelquin::bench::withRadii;

const SettingsCase kDefault{"default", FilterSettings{}};
const SettingsCase kLarge{"search 12, pad 2, blend 3", withRadii(12, 2, 3)};
// The arguments are search, padding and blend in that order, so this case keeps the search at 7
// and widens only the margin around a mark.
const SettingsCase kWideMargin{"pad 10, blend 10", withRadii(7, 10, 10)};
const SettingsCase kSearch30{"search 30", withRadii(30, 1, 2)};

// Takes a copy because it sorts. The list must not be empty. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class Fn>
double secondsOf(Fn fn) {
    // A steady clock cannot be moved by adjustments of the system time during a measurement.
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames per second of processFrame at a level, median of `runs` single frames.
// threads: the engine's (0: every processor).
double engineFps(const FrameTriple& f, const FilterSettings& s, EngineLevel level, int runs,
                 EngineLevel* ran, int32_t threads = 0) {
    std::vector<uint8_t> work(f.current.size());
    std::vector<double> times;
    zelquin::Engine engine(threads);  // one engine for the runs, as a filter instance keeps one
    engine.setLevelCap(level);
    for (int r = 0; r < runs + 1; ++r) {
        std::memcpy(work.data(), f.current.data(), work.size());
        const double t = secondsOf([&] {
            *ran = engine.process(s, zelquin::FrameTriple{work.data(), f.previous.data(), f.next.data(), f.pitch,
                                                          f.width, f.height});
        });
        if (r > 0) times.push_back(t);  // the first run grows the engine's buffers
    }
    return 1.0 / median(times);
}

// The memory pass's row: the byte-wise maximum of three rows. Its operands are its own
// locals, so the store cannot alias the length and the loop vectorises (a length read
// through the parallel loop's shared variables made it a byte loop that the CPU, not the
// memory, limited, and whose speed moved with where the linker placed it).
void maxOfThreeRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = std::max(std::max(a[i], b[i]), c[i]);
}

// Reads three frames and writes one: the floor of any filter that looks at three frames.
double memoryPassFps(const FrameTriple& f, int threads, int runs) {
    std::vector<uint8_t> out(f.current.size());
    const size_t rowBytes = size_t(f.pitch);
    const uint8_t* const previous = f.previous.data();
    const uint8_t* const current = f.current.data();
    const uint8_t* const next = f.next.data();
    uint8_t* const written = out.data();
    const int32_t height = f.height;
    std::vector<double> times;
    omp_set_num_threads(threads);
    for (int r = 0; r < runs + 1; ++r) {
        const double t = secondsOf([&] {
#pragma omp parallel for schedule(static)
            for (int32_t y = 0; y < height; ++y) {
                const size_t offset = size_t(y) * rowBytes;
                maxOfThreeRow(previous + offset, current + offset, next + offset, written + offset, rowBytes);
            }
        });
        if (r > 0) times.push_back(t);
    }
    return 1.0 / median(times);
}

// A frame smaller than the requested size is returned whole, because the size is clamped first.
// Cutting 640 x 360 out of 3840 x 2160 starts at x0 = 1600, y0 = 900.
FrameTriple crop(const FrameTriple& f, int32_t width, int32_t height) {
    width = std::min(width, f.width);
    height = std::min(height, f.height);
    FrameTriple c;
    c.width = width;
    c.height = height;
    c.pitch = ptrdiff_t(width) * 4;
    const int32_t x0 = (f.width - width) / 2, y0 = (f.height - height) / 2;
    // Steps through the source by its own pitch and through the result by the narrower one. In the
    // 4K example, row 0 starts at byte 900 * 15360 + 6400.
    auto cut = [&](const std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
        to.resize(size_t(c.pitch) * height);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(to.data() + size_t(y) * c.pitch, from.data() + size_t(y0 + y) * f.pitch + 4 * size_t(x0),
                        size_t(c.pitch));
    };
    cut(f.previous, c.previous);
    cut(f.current, c.current);
    cut(f.next, c.next);
    return c;
}

// The speeds are frames per second at the full frame size; reference has already been scaled up
// from the crop when it is stored here. ran is the level behind fast.
struct Row {
    std::string size, content, settings;
    double fast, scalar, reference, memory, tmedian;
    EngineLevel ran;
};

void printRow(const Row& r) {
    // The three ratios are computed only here, each with the engine on top, so more than 1 means
    // the engine is faster: 120 fps against a memory pass of 400 prints 0.30x.
    std::printf("| %s | %s | %s | %.1f (%s) | %.1f | %.2f | %.0f | %.1f | %.2fx | %.1fx | %.0fx |\n", r.size.c_str(),
                r.content.c_str(), r.settings.c_str(), r.fast, zelquin::engineLevelName(r.ran), r.scalar,
                r.reference, r.memory, r.tmedian, r.fast / r.memory, r.fast / r.tmedian, r.fast / r.reference);
    // A full run takes long, so finished rows are pushed out at once, even when the output goes to
    // a file or pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string skyPath = ZELQUIN_SKY_JPEG;
    int runs = 9;
    bool quick = false;
    bool optionsOnly = false;
    bool wholeOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sky=", 6) == 0) skyPath = argv[i] + 6;
        else if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (std::strcmp(argv[i], "--scene-options") == 0) optionsOnly = true;
        else if (std::strcmp(argv[i], "--whole") == 0) wholeOnly = true;
        else {
            std::fprintf(stderr, "usage: zelquin_goal_table [--sky=<jpeg>] [--runs=<n>] [--quick] [--scene-options] [--whole]\n");
            return 2;
        }
    }
    try {
        const zelquin::bench::Photo sky = zelquin::bench::loadJpeg(skyPath);
        const int cores = omp_get_num_procs();
        const EngineLevel best = zelquin::cpuEngineLevel();
        std::printf("cores: %d, best level: %s, medians of %d runs\n\n", cores, zelquin::engineLevelName(best), runs);
        if (wholeOnly) {
            zelquin::bench::printWholeCosts(zelquin::bench::makeFrameTriple(sky, 1920, 1080), "1080p", runs);
            zelquin::bench::printWholeCosts(zelquin::bench::makeFrameTriple(sky, 3840, 2160), "4K", runs);
            return 0;
        }
        if (optionsOnly) {
            zelquin::bench::printOptionCosts(zelquin::bench::makeFrameTriple(sky, 3840, 2160), "4K", runs);
            return 0;
        }
        std::printf("| size | content | settings | engine fps (level) | scalar fps | reference fps | memory pass fps "
                    "| tmedian fps | vs memory | vs tmedian | vs reference |\n|---|---|---|---|---|---|---|---|---|---|---|\n");

        const Size sizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}, {"24 MP", 6000, 4000}};
        for (const Size& size : sizes) {
            const FrameTriple real = zelquin::bench::makeFrameTriple(sky, size.width, size.height);
            const double memory = memoryPassFps(real, cores, runs);
            const double peer = zelquin::bench::tmedianFramesPerSecond({&real.previous, &real.current, &real.next},
                                                                        real.width, real.height, cores, runs + 3);
            struct Case {
                const char* content;
                const FrameTriple* frames;
                SettingsCase settings;
            };
            std::vector<FrameTriple> worst;
            worst.push_back(zelquin::bench::cutOf(real));
            worst.push_back(zelquin::bench::noiseOf(real));
            std::vector<Case> cases = {{"real sky, birds", &real, kDefault}, {"real sky, birds", &real, kLarge},
                                       {"real sky, birds", &real, kWideMargin}};
            if (!quick || size.width == 3840) {
                cases.push_back({"real sky, birds", &real, kSearch30});
                cases.push_back({"cut (all changed)", &worst[0], kDefault});
                cases.push_back({"dense noise", &worst[1], kDefault});
                cases.push_back({"dense noise", &worst[1], kSearch30});
            }
            for (const Case& c : cases) {
                Row row{size.name, c.content, c.settings.name, 0, 0, 0, memory, peer, EngineLevel::Reference};
                row.fast = engineFps(*c.frames, c.settings.settings, best, runs, &row.ran);
                EngineLevel ran;
                row.scalar = engineFps(*c.frames, c.settings.settings, EngineLevel::Scalar, runs, &ran);
                const FrameTriple small = crop(*c.frames, 640, 360);
                const double scale = double(small.width) * small.height / (double(size.width) * size.height);
                row.reference = engineFps(small, c.settings.settings, EngineLevel::Reference, 1, &ran) * scale;
                printRow(row);
            }
        }

        std::printf("\nThread scaling, 4K real sky, default settings (engine at %s; reference on the crop, scaled)\n\n",
                    zelquin::engineLevelName(best));
        std::printf("| threads | engine fps | reference fps | vs reference | memory pass fps | vs memory |\n|---|---|---|---|---|---|\n");
        const FrameTriple real = zelquin::bench::makeFrameTriple(sky, 3840, 2160);
        const FrameTriple small = crop(real, 640, 360);
        const double scale = double(small.width) * small.height / (3840.0 * 2160.0);
        std::vector<int> counts;
        for (int t = 1; t < cores; t *= 2) counts.push_back(t);
        counts.push_back(cores);
        for (int threads : counts) {
            EngineLevel ran;
            const double fast = engineFps(real, FilterSettings{}, best, runs, &ran, threads);
            const double reference =
                engineFps(small, FilterSettings{}, EngineLevel::Reference, 1, &ran, threads) * scale;
            const double memory = memoryPassFps(real, threads, runs);
            std::printf("| %d | %.1f | %.2f | %.0fx | %.0f | %.2fx |\n", threads, fast, reference, fast / reference,
                        memory, fast / memory);
            std::fflush(stdout);
        }
        zelquin::bench::printOptionCosts(real, "4K", runs);
        zelquin::bench::printWholeCosts(real, "4K", runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin_goal_table: %s\n", e.what());
        return 1;
    }
    return 0;
}
