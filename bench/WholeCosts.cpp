#include "WholeCosts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine.h"
#include "ThreadCount.h"
#include "filter/FrameFilter.h"
#include "frames/Frame.h"

namespace zelquin::bench {

namespace {

// Median seconds of one frame: the engine's default run, with whole objects, and the tool's
// --whole filter (the detection against n ± 3 too, folded into the pair n ± 1), the three
// runs taken in turn so that all meet the same load; the first round grows the buffers and
// is not counted.
struct Costs {
    double plain = 0, whole = 0, tool = 0;
    int64_t grown = 0, capped = 0;
};

cli::Frame frameOf(const std::vector<uint8_t>& pixels, const FrameTriple& t) {
    cli::Frame frame;
    frame.resize(t.width, t.height);
    std::memcpy(frame.pixels.data(), pixels.data(), frame.pixels.size());
    return frame;
}

double median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

Costs timeCosts(const FrameTriple& t, int runs) {
    Engine engine;
    std::vector<uint8_t> current(t.current.size());
    // The tool's filter on frames n, n ± 1 and n ± 3: the far pair is the near pair swapped
    // (a still scene reads the same 3 frames away), so both detections cost alike.
    cli::FilterChoice choice;
    choice.whole = true;
    choice.consultOverlaps();
    choice.threads = processorCount();
    const std::unique_ptr<cli::FrameFilter> tool = cli::makeFrameFilter(choice, FilterSettings{}, t.width, t.height);
    const cli::Frame sourceCurrent = frameOf(t.current, t), previous = frameOf(t.previous, t), next = frameOf(t.next, t);
    const std::vector<const cli::Frame*> sources{&sourceCurrent, &previous, &next, &next, &previous};
    cli::Frame output;
    std::vector<double> plain, whole, filtered;
    Costs result;
    for (int r = 0; r < runs + 1; ++r) {
        for (int kind = 0; kind < 3; ++kind) {
            std::memcpy(current.data(), t.current.data(), current.size());
            WholeObjects counts;
            FrameOptions options;
            if (kind == 1) options.whole = &counts;
            const auto start = std::chrono::steady_clock::now();
            if (kind < 2) {
                engine.process(FilterSettings{},
                               {current.data(), t.previous.data(), t.next.data(), t.pitch, t.width, t.height}, options);
            } else {
                tool->run(output, sources, 1);
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (r == 0) continue;
            (kind == 0 ? plain : kind == 1 ? whole : filtered).push_back(s);
            if (kind == 1) {
                result.grown = counts.grown;
                result.capped = counts.capped;
            }
        }
    }
    result.plain = median(plain);
    result.whole = median(whole);
    result.tool = median(filtered);
    return result;
}

}  // namespace

void printWholeCosts(const FrameTriple& frames, const char* sizeName, int runs) {
    std::printf("\nWhole objects, %s, default settings (one frame, the engine at its best level; the tool's --whole "
                "also detects against n ± 3, here the neighbours swapped)\n\n",
                sizeName);
    std::printf("| content | default ms | whole objects ms | cost | tool's --whole ms | cost | grown px | capped objects |\n"
                "|---|---|---|---|---|---|---|---|\n");
    const struct {
        const char* name;
        FrameTriple frames;
    } cases[] = {{"real sky, birds", frames}, {"cut (all changed)", cutOf(frames)}, {"dense noise", noiseOf(frames)}};
    for (const auto& c : cases) {
        const Costs p = timeCosts(c.frames, runs);
        std::printf("| %s | %.2f | %.2f | %+.1f %% | %.2f | %+.1f %% | %lld | %lld |\n", c.name, p.plain * 1e3,
                    p.whole * 1e3, 100.0 * (p.whole / p.plain - 1.0), p.tool * 1e3, 100.0 * (p.tool / p.plain - 1.0),
                    (long long)p.grown, (long long)p.capped);
        std::fflush(stdout);
    }
}

}  // namespace zelquin::bench
