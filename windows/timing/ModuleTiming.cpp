// Frames per second of the cross-built module in our own host, for runs under Wine beside
// other load (a busy loop pinned to one of the cores the process may use, for example):
//
//   taskset -c 0-3 wine zelquin_module_timing.exe Z:/path/TarvikZelquin_64bit.vdf [frames] [rounds]
//
// A made-up 4K clip (a gradient sky with grain and small dark birds that jump from frame to
// frame) runs through one instance, as the host runs it; prints the median over the rounds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Harness.h"
#include "ZelquinFilter.h"

using namespace zelquin;

namespace {

std::vector<harness::FrameBuffer> skyClip(int32_t width, int32_t height, int frames) {
    std::vector<harness::FrameBuffer> clip;
    uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int n = 0; n < frames; ++n) {
        harness::FrameBuffer frame(width, height, harness::RowOrder::bottomUp, 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = frame.pixel(x, y);
                const uint64_t grain = next();
                p[0] = uint8_t(150 + y * 60 / height + int(grain & 3));
                p[1] = uint8_t(110 + x * 40 / width + int((grain >> 2) & 3));
                p[2] = uint8_t(80 + (x + y) * 30 / (width + height) + int((grain >> 4) & 3));
                p[3] = 0;
            }
        for (int bird = 0; bird < 24; ++bird) {
            const int bx = int(next() % uint64_t(width - 12)), by = int(next() % uint64_t(height - 12));
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 10; ++x) frame.pixel(x, y)[0] = frame.pixel(x, y)[1] = frame.pixel(x, y)[2] = 20;
        }
        clip.push_back(std::move(frame));
    }
    return clip;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zelquin_module_timing <module> [frames] [rounds]\n");
        return 2;
    }
    const int frames = argc > 2 ? std::max(3, std::atoi(argv[2])) : 8;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    auto module = harness::Module::openFile(argv[1], {.settingsOf = &settingsOf});
    const std::vector<harness::FrameBuffer> clip = skyClip(3840, 2160, frames);
    harness::Instance instance(*module);
    instance.negotiate(3840, 2160);
    harness::runClip(instance, clip);  // the engine's buffers and threads, untimed
    std::vector<double> fps;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        harness::runClip(instance, clip);
        fps.push_back(frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(fps.begin(), fps.end());
    std::printf("%d processors, 4K, %d frames a round: %.1f frames per second (median of %d rounds)\n",
                int(std::thread::hardware_concurrency()), frames, fps[fps.size() / 2], rounds);
    std::fflush(stdout);
    return 0;
}
