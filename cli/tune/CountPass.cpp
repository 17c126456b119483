#include "tune/CountPass.h"

#include <algorithm>

#include "SceneChoice.h"
#include "input/MediaReader.h"
#include "tune/FrameStore.h"
#include "tune/SourcePicker.h"
#include "tune/TuneSession.h"

namespace zelquin::cli {

CountPass::CountPass(std::string input, Rational sequenceFps, FilterChoice choice, TuneSettings settings)
    : input_(std::move(input)), sequenceFps_(sequenceFps), choice_(std::move(choice)), settings_(settings),
      thread_([this] { work(); }) {}

CountPass::~CountPass() {
    stopping_ = true;
    {
        // Taking the mutex before notifying closes the gap between the worker's check of stopping_
        // and its sleep, where the wake-up would be lost and join would hang.
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    thread_.join();
}

CountSnapshot CountPass::snapshot(const TuneSettings& settings) {
    std::lock_guard lock(mutex_);
    if (!(settings == settings_)) {
        settings_ = settings;
        ++generation_;
        counts_.clear();
        complete_ = false;
        wanted_ = generation_;
        changed_.notify_all();
    }
    return CountSnapshot{int64_t(counts_.size()), complete_, counts_};
}

void CountPass::work() {
    uint64_t counted = 0;  // the generation whose pass ended
    while (!stopping_) {
        TuneSettings settings;
        uint64_t generation;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || generation_ != counted; });
            if (stopping_) return;
            settings = settings_;
            generation = generation_;
        }
        try {
            // After a restart counted keeps its old value, so the next wait returns at once and
            // the new settings are taken up.
            if (countAll(settings, generation)) counted = generation;
        } catch (const std::exception&) {
            // The interactive requests report what is wrong with the clip; the graph stays
            // as far as it came.
            counted = generation;
        }
    }
}

bool CountPass::countAll(const TuneSettings& settings, uint64_t generation) {
    // A store of its own, read forward: it holds the frames the choice of neighbours reaches
    // (as a run holds them), so that each is decoded once.
    MediaReader probe(input_, sequenceFps_);
    const ClipInfo info = probe.info();
    const FilterChoice choice = choiceFor(choice_, settings);
    const FrameSpan reach = choice.maxMarked ? choiceReach(choice.gap) : FrameSpan{choice.gap, choice.gap};
    const size_t frameBytes = std::max<size_t>(size_t(info.width) * size_t(info.height) * 4, 1);
    DecodingFrameStore store(input_, sequenceFps_, size_t(reach.before + reach.after + 2) * frameBytes);
    int64_t count = store.knownCount();
    auto knownCount = [&] { return count >= 0 ? count : store.knownCount(); };
    const std::unique_ptr<FrameFilter> filter = makeFrameFilter(choice, settings.filter, info.width, info.height);
    SourcePicker picker(choice, settings.filter, store, knownCount, &stopping_);
    std::vector<uint8_t> keepRegion;
    Frame scratch;
    for (int64_t n = 0; store.get(n, &stopping_); ++n) {
        if (stopping_ || wanted_.load() != generation) return false;
        const std::vector<const Frame*> sources = picker.sourcesOf(*filter, n);
        int64_t detected = 0;
        if (!picker.kept() && sources.size() >= 3) {
            if (choice.detectionIsTheRuns()) {
                // Grown objects and folded pairs: the run itself, as a render counts it.
                scratch.resize(sources[0]->width, sources[0]->height);
                filter->run(scratch, sources, n);
                detected = countSetPixels(filter->detectedMask(), scratch.width, scratch.height);
            } else {
                detected = countDetectedPixels(settings.filter, sources,
                                               choice.frameOptions(n, info.width, info.height, keepRegion), choice.threads);
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (generation_ != generation) return false;
            counts_.push_back(detected);
        }
        picker.dropBefore(n + 1 - reach.before);
    }
    frameCount_ = knownCount();
    std::lock_guard lock(mutex_);
    if (generation_ == generation) complete_ = true;
    return true;
}

}  // namespace zelquin::cli
