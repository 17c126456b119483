#include "filter/FrameFilter.h"

#include <algorithm>
#include <string>

#include "filter/DeepFilter.h"
#include "filter/FilterHost.h"
#include "filter/GapPairs.h"
#include "Engine.h"
#include "filter/RegionMask.h"
#include "support/Signals.h"
#include "support/Threads.h"

namespace zelquin::cli {

namespace {

// The engine called directly, for the options beyond the plug-in: the neighbours `gap`
// frames away, clamped to the clip as the host clamps the plug-in's requests, and the region.
class EngineFilter final : public FrameFilter {
public:
    EngineFilter(const FilterChoice& choice, const FilterSettings& settings)
        : settings_(settings), engine_(choice.threads), choice_(choice), pairs_(engine_) {}

    std::vector<int64_t> requests(int64_t n, int64_t frameCount) override {
        const int64_t last = frameCount > 0 ? frameCount - 1 : INT64_MAX;
        auto clamp = [last](int64_t k) { return std::clamp<int64_t>(k, 0, last); };
        std::vector<int64_t> frames{clamp(n)};
        for (const int64_t gap : choice_.gaps) frames.insert(frames.end(), {clamp(n - gap), clamp(n + gap)});
        return frames;
    }

    void run(Frame& output, const std::vector<const Frame*>& sources, int64_t n) override {
        const Frame& current = *sources.at(0);
        FrameOptions options = choice_.frameOptions(n, current.width, current.height, keepRegion_);
        handed_ = false;
        if ((choice_.handDetection || choice_.detectionIsTheRuns()) && sources.size() >= 3) {
            detected_.resize(size_t(current.width) * size_t(current.height));
            options.detected = detected_.data();
            handed_ = true;
        }
        grew_ = choice_.whole && sources.size() >= 3;
        if (grew_) {
            whole_ = WholeObjects{};
            options.whole = &whole_;
        }
        std::vector<const Frame*> triple(sources.begin(), sources.begin() + std::min<size_t>(sources.size(), 3));
        if (sources.size() >= 5) {
            pairs_.fold(settings_, sources, options, choice_.overlapsOnly);
            options.marks = pairs_.marks();
            triple = {sources[0], &pairs_.previous(), &pairs_.next()};
        }
        if (current.deep) {
            runDeepFrame(engine_, settings_, output, triple, options);
            return;
        }
        const Frame& previous = *triple.at(triple.size() > 1 ? 1 : 0);
        const Frame& next = *triple.at(triple.size() > 2 ? 2 : 0);
        copyFramePixels(output.pixels, current.pixels, &engine_);
        output.width = current.width;
        output.height = current.height;
        const FrameTriple frames{output.pixels.data(), previous.pixels.data(), next.pixels.data(),
                                 output.pitch(), output.width, output.height};
        engine_.process(settings_, frames, options);
    }

    const uint8_t* detectedMask() const override { return handed_ ? detected_.data() : nullptr; }
    const WholeObjects* wholeObjects() const override { return grew_ ? &whole_ : nullptr; }
    void rest() override { engine_.rest(); }
    Engine* rowEngine() override { return &engine_; }

private:
    FilterSettings settings_;
    Engine engine_;                    // the run's engine: its buffers are kept from frame to frame
    FilterChoice choice_;              // holds the region and the boxes
    std::vector<uint8_t> keepRegion_;  // the region of a frame with --keep boxes
    std::vector<uint8_t> detected_;    // the last run's detection, when handed
    bool handed_ = false;
    GapPairs pairs_;                   // --gap with several pairs: folded into one
    WholeObjects whole_;               // --whole: the last run's counts
    bool grew_ = false;
};

}  // namespace

void FilterChoice::consultOverlaps() {
    overlapsOnly = false;
    if (!whole || gaps != std::vector<int64_t>{1}) return;
    gaps = {1, kOverlapGap};
    gap = kOverlapGap;
    overlapsOnly = true;
}

FrameOptions FilterChoice::frameOptions() const {
    FrameOptions options;
    options.stop = stop;
    if (region && regionMode != RegionMode::Everywhere) {
        options.region = region->data();
        options.regionMode = regionMode;
    }
    return options;
}

FrameOptions FilterChoice::frameOptions(int64_t n, int32_t width, int32_t height,
                                        std::vector<uint8_t>& scratch) const {
    const FrameOptions options = frameOptions();
    return keep ? keepRegion(*keep, n, options, width, height, scratch) : options;
}

FilterChoice chooseFilter(const FilterRequest& options, int32_t width, int32_t height) {
    FilterChoice choice;
    choice.gap = options.gap;
    choice.gaps = options.gaps;
    choice.whole = options.whole;
    if (!options.gapGiven) choice.consultOverlaps();
    choice.maxMarked = options.maxMarked;
    choice.matchExposure = options.matchExposure;
    choice.align = options.align;
    if (!options.regionMask.empty()) {
        choice.region = std::make_shared<const std::vector<uint8_t>>(loadRegionMask(options.regionMask, width, height, interruptRequested));
        choice.regionMode = options.regionMode;
    }
    if (!options.keep.empty()) choice.keep = std::make_shared<const KeepBoxes>(loadKeepBoxes(options.keep));
    choice.handDetection = options.handDetection;
    choice.threads = planThreads(options.threads).engine;
    choice.stop = interruptFlag();
    return choice;
}

std::unique_ptr<FrameFilter> makeFrameFilter(const FilterChoice& choice, const FilterSettings& settings,
                                             int32_t width, int32_t height) {
    if (!choice.needsEngine()) return std::make_unique<FilterHost>(settings, width, height, choice.threads, choice.stop);
    return std::make_unique<EngineFilter>(choice, settings);
}

}  // namespace zelquin::cli
