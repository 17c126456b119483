#include "OptionCosts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ProcessFrame.h"
#include "support/ParallelRows.h"
#include "filter/ExposureMatch.h"
#include "filter/FrameFilter.h"
#include "ThreadCount.h"

namespace zelquin::bench {

namespace {

using cli::Frame;

// The copy length comes from the resized frame and not from the vector, so pixels must hold at
// least that many bytes.
Frame frameOf(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    Frame f;
    f.resize(width, height);
    std::memcpy(f.pixels.data(), pixels.data(), f.pixels.size());
    return f;
}

// Sorts the kept times and takes the one at size / 2: five times give the third smallest, and four
// also give the third, the upper of the two middle ones. runs must be at least 1, because an empty
// list has no middle.
template <class Fn>
double medianSeconds(int runs, Fn fn) {
    std::vector<double> times;
    for (int r = 0; r < runs + 1; ++r) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r > 0) times.push_back(t);  // the first run grows the buffers
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

void printOptionCosts(const FrameTriple& triple, const char* sizeName, int runs) {
    const Frame current = frameOf(triple.current, triple.width, triple.height);
    const Frame previous = frameOf(triple.previous, triple.width, triple.height);
    const Frame next = frameOf(triple.next, triple.width, triple.height);
    const FilterSettings settings;
    Frame output = current;
    cli::ExposureMatcher matcher(processorCount());

    // One output frame the way the tool's engine path makes it from the chosen sources.
    auto repair = [&](const std::vector<const Frame*>& sources) {
        std::memcpy(output.pixels.data(), current.pixels.data(), output.pixels.size());
        processFrameWithOptions(settings,
                                zelquin::FrameTriple{output.pixels.data(), sources[1]->pixels.data(),
                                            sources[2]->pixels.data(), output.pitch(), output.width, output.height},
                                FrameOptions{});
    };
    // The facts --max-marked decides for each new frame: its flag against its plain
    // neighbours and the cut count against the frame before it.
    auto facts = [&](const std::vector<const Frame*>& sources) {
        cli::countDetectedPixels(settings, sources, FrameOptions{}, processorCount());
        cli::countDetectedPixels(settings, {sources[0], sources[1], sources[1]}, FrameOptions{}, processorCount());
    };
    const std::vector<const Frame*> plain = {&current, &previous, &next};

    const double engine = medianSeconds(runs, [&] { repair(plain); });
    // The floor of any matching: the two neighbours copied, on the engine's row threads.
    Frame copies[2] = {previous, next};
    const double copy = medianSeconds(runs, [&] {
        for (int i = 0; i < 2; ++i) {
            const Frame& from = i == 0 ? previous : next;
            const size_t row = size_t(from.pitch());
            cli::forEachRowInParallel(processorCount(), from.height, [&](int32_t y) {
                std::memcpy(copies[i].pixels.data() + size_t(y) * row, from.pixels.data() + size_t(y) * row, row);
            });
        }
    });
    const double match = medianSeconds(runs, [&] { matcher.match(plain); });
    const double matched = medianSeconds(runs, [&] { repair(matcher.match(plain)); });
    const double scene = medianSeconds(runs, [&] {
        facts(plain);
        repair(plain);
    });
    const double both = medianSeconds(runs, [&] {
        // With both options the facts compare matched frames too.
        facts(matcher.match(plain));
        repair(matcher.match(plain));
    });

    std::printf("\nScene options, %s real sky, default settings (one frame, the tool's engine path)\n\n", sizeName);
    std::printf("| run | fps | time vs the engine alone |\n|---|---|---|\n");
    const struct {
        const char* name;
        double seconds;
    } rows[] = {{"engine alone", engine},
                {"two neighbours copied (the floor of the match)", copy},
                {"exposure match alone (gains, two matched neighbours)", match},
                {"--match-exposure", matched},
                {"--max-marked", scene},
                {"--max-marked --match-exposure", both}};
    for (const auto& row : rows) std::printf("| %s | %.1f | %.2fx |\n", row.name, 1.0 / row.seconds, row.seconds / engine);
    std::fflush(stdout);
}

}  // namespace zelquin::bench
