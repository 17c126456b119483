// The video conversions around the filter, per frame: YUV 4:2:0 (8-bit into BGRX, 10-bit
// into deep BGRX) by the fast bilinear conversion and by libswscale's bicubic one, and an
// output picture composed from the decoded one (nothing changed; a few birds' blocks)
// against the whole-frame conversion.
//   build/<dir>/bench/zelquin_conversion_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "frames/ColourConversion.h"
#include "frames/YuvToBgrx.h"
#include "output/PassThrough.h"
#include "support/FfmpegSupport.h"

namespace {

using zelquin::cli::Frame;

const int kSizes[][2] = {{1920, 1080}, {3840, 2160}};

Frame skyFrame(int width, int height) {
    Frame f;
    f.resize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) f.pixels[(size_t(y) * width + x) * 4 + c] = uint8_t((x / 7 + y / 5 + 40 * c + (x * y) % 3) & 255);
    return f;
}

int threadsOf(const benchmark::State& state) { return int(state.range(1)); }

// The picture of a bench frame: 4:2:0 of 8 or 10 bits (state.range(2)).
AVPixelFormat formatOf(const benchmark::State& state) {
    return state.range(2) > 8 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

void BM_FastYuvToBgrx(benchmark::State& state) {
    const auto [w, h] = kSizes[state.range(0)];
    zelquin::cli::FromBgrx encode;
    const AVFrame* picture = encode.convert(skyFrame(w, h), formatOf(state), false, SWS_CS_ITU709);
    Frame out;
    for (auto _ : state) zelquin::cli::convertYuvToBgrx(*picture, out, SWS_CS_ITU709, false, threadsOf(state));
}

void BM_SwscaleYuvToBgrx(benchmark::State& state) {
    const auto [w, h] = kSizes[state.range(0)];
    zelquin::cli::FromBgrx encode;
    const AVFrame* picture = encode.convert(skyFrame(w, h), formatOf(state), false, SWS_CS_ITU709);
    zelquin::cli::ToBgrx decode;
    decode.setThreads(threadsOf(state));
    Frame out;
    for (auto _ : state) decode.convert(*picture, out, "bench", state.range(2) > 8);
}

// Output pictures: birds changes 0 or 24 small spots; against the whole conversion.
void BM_ComposeOutput(benchmark::State& state) {
    const auto [w, h] = kSizes[state.range(0)];
    zelquin::cli::FromBgrx encode;
    const Frame input = skyFrame(w, h);
    const auto picture = zelquin::cli::sharePicture(*encode.convert(input, AV_PIX_FMT_YUV420P, false, SWS_CS_ITU709));
    Frame output = input;
    output.picture = picture;
    for (int b = 0; b < state.range(2); ++b)
        for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 6; ++dx) output.pixels[(size_t((b * 83) % h + dy) * w + (b * 157) % w + dx) * 4] ^= 0x40;
    zelquin::cli::markChanges(output, input);
    zelquin::cli::PassThrough pass;
    for (auto _ : state) benchmark::DoNotOptimize(pass.compose(output, AV_PIX_FMT_YUV420P, false, SWS_CS_ITU709));
}

void BM_WholeConversionToYuv(benchmark::State& state) {
    const auto [w, h] = kSizes[state.range(0)];
    const Frame input = skyFrame(w, h);
    zelquin::cli::FromBgrx encode;
    encode.setThreads(threadsOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(encode.convert(input, AV_PIX_FMT_YUV420P, false, SWS_CS_ITU709));
}

const int kAll = int(std::thread::hardware_concurrency());

BENCHMARK(BM_FastYuvToBgrx)->ArgsProduct({{0, 1}, {1, kAll}, {8, 10}})->ArgNames({"size", "threads", "bits"})->UseRealTime();
BENCHMARK(BM_SwscaleYuvToBgrx)->ArgsProduct({{0, 1}, {1, kAll}, {8, 10}})->ArgNames({"size", "threads", "bits"})->UseRealTime();
BENCHMARK(BM_ComposeOutput)->ArgsProduct({{0, 1}, {kAll}, {0, 24}})->ArgNames({"size", "threads", "birds"})->UseRealTime();
BENCHMARK(BM_WholeConversionToYuv)->ArgsProduct({{0, 1}, {kAll}})->ArgNames({"size", "threads"})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
