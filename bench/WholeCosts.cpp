#include "WholeCosts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Engine.h"

namespace zelquin::bench {

namespace {

// Median seconds of one frame with and without whole objects, the two runs taken in turn
// so that both meet the same load; the first round grows the buffers and is not counted.
struct Pair {
    double plain = 0, whole = 0;
    int64_t grown = 0, capped = 0;
};

Pair timePair(const FrameTriple& t, int runs) {
    Engine engine;
    std::vector<uint8_t> current(t.current.size());
    std::vector<double> plain, whole;
    Pair result;
    for (int r = 0; r < runs + 1; ++r) {
        for (int withWhole = 0; withWhole < 2; ++withWhole) {
            std::memcpy(current.data(), t.current.data(), current.size());
            WholeObjects counts;
            FrameOptions options;
            if (withWhole) options.whole = &counts;
            const auto start = std::chrono::steady_clock::now();
            engine.process(FilterSettings{}, {current.data(), t.previous.data(), t.next.data(), t.pitch, t.width, t.height},
                           options);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (r == 0) continue;
            (withWhole ? whole : plain).push_back(s);
            if (withWhole) {
                result.grown = counts.grown;
                result.capped = counts.capped;
            }
        }
    }
    std::sort(plain.begin(), plain.end());
    std::sort(whole.begin(), whole.end());
    result.plain = plain[plain.size() / 2];
    result.whole = whole[whole.size() / 2];
    return result;
}

}  // namespace

void printWholeCosts(const FrameTriple& frames, const char* sizeName, int runs) {
    std::printf("\nWhole objects, %s, default settings (one frame, the engine at its best level)\n\n", sizeName);
    std::printf("| content | default ms | --whole ms | cost | grown px | capped objects |\n|---|---|---|---|---|---|\n");
    const struct {
        const char* name;
        FrameTriple frames;
    } cases[] = {{"real sky, birds", frames}, {"cut (all changed)", cutOf(frames)}, {"dense noise", noiseOf(frames)}};
    for (const auto& c : cases) {
        const Pair p = timePair(c.frames, runs);
        std::printf("| %s | %.2f | %.2f | %+.1f %% | %lld | %lld |\n", c.name, p.plain * 1e3, p.whole * 1e3,
                    100.0 * (p.whole / p.plain - 1.0), (long long)p.grown, (long long)p.capped);
        std::fflush(stdout);
    }
}

}  // namespace zelquin::bench
