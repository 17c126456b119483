// Measures what playing the host adds to a frame: the engine called directly against the
// same frame run through the registered callbacks (frame requests, the copy of the current
// frame into the destination, runProc). Usage: zelquin_host_overhead [width height [runs]]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Harness.h"
#include "ModuleEntry.h"
#include "ProcessFrame.h"

using namespace zelquin;
using namespace zelquin::harness;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t width = argc >= 3 ? std::atoi(argv[1]) : 3840;
    const int32_t height = argc >= 3 ? std::atoi(argv[2]) : 2160;
    const int runs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: %s [width height [runs]]\n", argv[0]);
        return 2;
    }

    // A still sky with one bird in the current frame, stored bottom-up as the host does.
    FrameBuffer previous(width, height, RowOrder::bottomUp);
    fillRandom(previous.frame(), 1);
    FrameBuffer current = previous, next = previous;
    for (int32_t y = 0; y < std::min(height, 40); ++y)
        for (int32_t x = 0; x < std::min(width, 60); ++x) current.pixel(x, y)[2] ^= 0x80;

    auto module = Module::open({&VirtualdubFilterModuleInit2, &VirtualdubFilterModuleDeinit});
    Instance instance(*module);
    if (instance.negotiate(width, height) == FILTERPARAM_NOT_SUPPORTED) return 1;
    FrameBuffer output(width, height, RowOrder::bottomUp);

    double direct = 1e300, hosted = 1e300, copy = 1e300;
    for (int run = 0; run < runs; ++run) {
        FrameBuffer frame = current;
        const Clock::time_point t0 = Clock::now();
        processFrame(FilterSettings{}, frame.frame().pixels, previous.frame().pixels,
                     next.frame().pixels, frame.pitch(), width, height);
        const Clock::time_point t1 = Clock::now();
        instance.requestFrames(1, 3);
        const HostCallResult outcome =
            instance.run(output.frame(), {current.frame(), previous.frame(), next.frame()}, 1);
        const Clock::time_point t2 = Clock::now();
        copyPixels(current.frame(), output.frame());
        const Clock::time_point t3 = Clock::now();
        if (outcome.failed) {
            std::fprintf(stderr, "frame failed: %s\n", outcome.message.c_str());
            return 1;
        }
        direct = std::min(direct, milliseconds(t0, t1));
        hosted = std::min(hosted, milliseconds(t1, t2));
        copy = std::min(copy, milliseconds(t2, t3));
    }
    std::printf("%dx%d, best of %d: engine directly %.1f ms, through the host callbacks %.1f ms "
                "(of which copying the current frame %.1f ms)\n",
                width, height, runs, direct, hosted, copy);
    return 0;
}
