// What --align costs a frame, side by side with the frame's repair without it: the motion
// estimate a run makes per frame (the new frame's signature and one pair), the two moved
// neighbours, and the whole alignment of a frame's neighbours, on the drifting sky frames
// at 1080p and 4K.
//
//   zelquin_align_bench [--sky=<jpeg>] [--benchmark_repetitions=5] [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "SkyBenchMain.h"
#include "ProcessFrame.h"
#include "ThreadCount.h"
#include "filter/Alignment.h"
#include "filter/MotionEstimate.h"
#include "filter/Resample.h"
#include "frames/Frame.h"

namespace {

using zelquin::cli::Frame;

std::string skyPath = ZELQUIN_SKY_JPEG;

struct Case {
    Frame previous, current, next;
};

const Case& frames(int size) {
    static std::vector<std::unique_ptr<Case>> cache(2);
    std::unique_ptr<Case>& c = cache[size_t(size)];
    if (!c) {
        static const zelquin::bench::Photo sky = zelquin::bench::loadJpeg(skyPath);
        const zelquin::bench::FrameTriple t = size == 0 ? zelquin::bench::makeFrameTriple(sky, 1920, 1080)
                                                        : zelquin::bench::makeFrameTriple(sky, 3840, 2160);
        c = std::make_unique<Case>();
        for (auto [frame, pixels] : {std::pair{&c->previous, &t.previous}, std::pair{&c->current, &t.current},
                                     std::pair{&c->next, &t.next}}) {
            frame->width = t.width;
            frame->height = t.height;
            frame->pixels = *pixels;
        }
    }
    return *c;
}

// The frame's repair as a default run makes it: the baseline the others are measured against.
void BM_Repair(benchmark::State& state) {
    const Case& c = frames(int(state.range(0)));
    Frame output = c.current;
    const zelquin::FilterSettings settings;
    for (auto _ : state) {
        std::memcpy(output.pixels.data(), c.current.pixels.data(), output.pixels.size());
        const zelquin::FrameTriple view{output.pixels.data(), c.previous.pixels.data(), c.next.pixels.data(),
                                        output.pitch(), output.width, output.height};
        zelquin::processFrameWithOptions(settings, view, {});
        benchmark::DoNotOptimize(output.pixels.data());
    }
}

// A streaming run's estimate per frame: the signature of the frame that comes in and the
// motion of one pair.
void BM_Estimate(benchmark::State& state) {
    const Case& c = frames(int(state.range(0)));
    const int32_t threads = zelquin::processorCount();
    const zelquin::cli::MotionSignature reference(c.current, threads);
    for (auto _ : state) {
        const zelquin::cli::MotionSignature incoming(c.next, threads);
        benchmark::DoNotOptimize(zelquin::cli::estimateMotion(reference, c.next, incoming, threads));
    }
}

// The two neighbours moved by sub-pixel amounts.
void BM_MoveTwo(benchmark::State& state) {
    const Case& c = frames(int(state.range(0)));
    Frame moved[2];
    for (auto _ : state) {
        zelquin::cli::translateFrame(c.previous, {1.37f, -0.42f}, moved[0], zelquin::processorCount());
        zelquin::cli::translateFrame(c.next, {-1.41f, 0.39f}, moved[1], zelquin::processorCount());
        benchmark::DoNotOptimize(moved[1].pixels.data());
    }
}

// The whole alignment of one frame's neighbours in a streaming run: each frame's pair
// with the next one is new, the pair with the previous one known.
void BM_AlignFrame(benchmark::State& state) {
    const Case& c = frames(int(state.range(0)));
    zelquin::cli::NeighbourAligner aligner(zelquin::processorCount());
    const std::vector<const Frame*> sources{&c.current, &c.previous, &c.next};
    int64_t n = 1;
    for (auto _ : state) {
        // New numbers each time: the pair with the next frame is estimated anew (its
        // previous pair is too here, so this is an upper bound).
        benchmark::DoNotOptimize(aligner.align(sources, {n, n - 1, n + 1}));
        n += 3;
    }
}

}  // namespace

BENCHMARK(BM_Repair)->ArgName("4k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Estimate)->ArgName("4k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MoveTwo)->ArgName("4k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlignFrame)->ArgName("4k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return zelquin::bench::runSkyBenchmarks(argc, argv, skyPath); }
