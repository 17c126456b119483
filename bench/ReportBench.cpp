// What --report costs a frame: the run's own work (the repair and the count of changed
// pixels the summary prints) against the same with the report's statistics (the detected
// mask the run hands, its objects and the changed count), side by side, on the 24-bird
// frames and on a cut (every pixel changed).
//
//   zelquin_report_bench [--sky=<jpeg>] [--benchmark_repetitions=5] [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "SkyBenchMain.h"
#include "ProcessFrame.h"
#include "filter/FrameFilter.h"
#include "frames/Frame.h"
#include "report/CollectStats.h"
#include "report/ObjectLabels.h"
#include "ThreadCount.h"

namespace {

using zelquin::bench::FrameTriple;
using zelquin::cli::Frame;

std::string skyPath = ZELQUIN_SKY_JPEG;

Frame frameOf(const FrameTriple& t, const std::vector<uint8_t>& pixels) {
    Frame f;
    f.width = t.width;
    f.height = t.height;
    f.pixels = pixels;
    return f;
}

struct Case {
    FrameTriple triple;
    Frame previous, current, next;
};

const Case& frames(int size, bool cut) {
    static std::vector<std::unique_ptr<Case>> cache(4);
    std::unique_ptr<Case>& c = cache[size_t(size * 2 + (cut ? 1 : 0))];
    if (!c) {
        static const zelquin::bench::Photo sky = zelquin::bench::loadJpeg(skyPath);
        FrameTriple t = size == 0 ? zelquin::bench::makeFrameTriple(sky, 1920, 1080)
                                  : zelquin::bench::makeFrameTriple(sky, 3840, 2160);
        if (cut) t = zelquin::bench::cutOf(std::move(t));
        c = std::make_unique<Case>();
        c->previous = frameOf(t, t.previous);
        c->current = frameOf(t, t.current);
        c->next = frameOf(t, t.next);
        c->triple = std::move(t);
    }
    return *c;
}

// args: size (0 = 1080p, 1 = 4K), cut (0/1), report: 0 none, 1 as the tool makes it (the
// run hands its detection), 2 detected again afterwards (what a filter that cannot hand it
// would cost).
void BM_FrameWithReport(benchmark::State& state) {
    const Case& c = frames(int(state.range(0)), state.range(1) != 0);
    const int64_t report = state.range(2);
    std::vector<uint8_t> detected(size_t(c.current.width) * size_t(c.current.height));
    const zelquin::FilterSettings settings;
    const zelquin::cli::FilterChoice choice;
    zelquin::cli::StatsCollector stats(settings, choice, true);
    Frame output = c.current;
    const std::vector<const Frame*> sources{&c.current, &c.previous, &c.next};
    int64_t objects = 0;
    for (auto _ : state) {
        std::memcpy(output.pixels.data(), c.current.pixels.data(), output.pixels.size());
        const zelquin::FrameTriple view{output.pixels.data(), c.previous.pixels.data(), c.next.pixels.data(),
                                        output.pitch(), output.width, output.height};
        zelquin::FrameOptions options;
        if (report == 1) options.detected = detected.data();
        zelquin::processFrameWithOptions(settings, view, options);
        if (report != 0) {
            const zelquin::cli::FrameStats s =
                stats.collect(0, 0.0, sources, output, report == 1 ? detected.data() : nullptr);
            objects = int64_t(s.objects.size()) + s.moreObjects;
            benchmark::DoNotOptimize(s.repaired);
        } else {
            benchmark::DoNotOptimize(zelquin::cli::countChangedPixels(output, c.current));
        }
    }
    state.counters["objects"] = double(objects);
    state.SetItemsProcessed(int64_t(state.iterations()) * output.width * output.height);
}
BENCHMARK(BM_FrameWithReport)
    ->ArgNames({"4k", "cut", "report"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The labelling alone, on the detected mask of each frame.
void BM_LabelObjects(benchmark::State& state) {
    const Case& c = frames(int(state.range(0)), state.range(1) != 0);
    zelquin::cli::DetectedMask detection(zelquin::processorCount());
    std::vector<uint8_t> mask(size_t(c.current.width) * size_t(c.current.height));
    detection.run({}, {&c.current, &c.previous, &c.next}, {}, mask.data());
    zelquin::cli::ObjectLabeller labeller;
    for (auto _ : state) benchmark::DoNotOptimize(labeller.label(mask.data(), c.current.width, c.current.height));
    state.SetItemsProcessed(int64_t(state.iterations()) * c.current.width * c.current.height);
}
BENCHMARK(BM_LabelObjects)->ArgNames({"4k", "cut"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zelquin::bench::runSkyBenchmarks(argc, argv, skyPath); }
