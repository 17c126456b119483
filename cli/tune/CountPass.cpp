#include "tune/CountPass.h"

#include <deque>

#include "input/MediaReader.h"

namespace zelquin::cli {

CountPass::CountPass(std::string input, double sequenceFps, FilterChoice choice, TuneSettings settings)
    : input_(std::move(input)), sequenceFps_(sequenceFps), choice_(std::move(choice)), settings_(settings),
      thread_([this] { work(); }) {}

CountPass::~CountPass() {
    stopping_ = true;
    {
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
            if (countAll(settings, generation)) counted = generation;
        } catch (const std::exception&) {
            // The interactive requests report what is wrong with the clip; the graph stays
            // as far as it came.
            counted = generation;
        }
    }
}

bool CountPass::countAll(const TuneSettings& settings, uint64_t generation) {
    MediaReader reader(input_, sequenceFps_);
    const int64_t gap = settings.gap;
    FilterChoice choice = choice_;
    choice.gap = gap;
    const FrameOptions options = choice.frameOptions();
    // The frames n - gap .. n + gap, clamped to the clip; first_ is the number of the front.
    std::deque<Frame> window;
    int64_t first = 0;
    bool ended = false;
    auto has = [&](int64_t k) {
        while (!ended && first + int64_t(window.size()) <= k) {
            Frame frame;
            if (reader.read(frame)) window.push_back(std::move(frame));
            else ended = true;
        }
        return k < first + int64_t(window.size());
    };
    auto at = [&](int64_t k) -> const Frame& {
        k = std::max<int64_t>(k, 0);
        if (!has(k)) k = first + int64_t(window.size()) - 1;
        return window[size_t(k - first)];
    };
    for (int64_t n = 0; has(n); ++n) {
        if (stopping_ || wanted_.load() != generation) return false;
        const std::vector<const Frame*> sources{&at(n), &at(n - gap), &at(n + gap)};
        const int64_t detected = countDetectedPixels(settings.filter, sources, options);
        {
            std::lock_guard lock(mutex_);
            if (generation_ != generation) return false;
            counts_.push_back(detected);
        }
        while (first < n + 1 - gap && window.size() > 1) {
            window.pop_front();
            ++first;
        }
    }
    frameCount_ = first + int64_t(window.size());
    std::lock_guard lock(mutex_);
    if (generation_ == generation) complete_ = true;
    return true;
}

}  // namespace zelquin::cli
