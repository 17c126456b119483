#pragma once

// The background pass of the tuning page: the detected pixels of every frame of the clip,
// from the first frame on, with the settings the page asked for last. New settings start
// the pass over.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "filter/FrameFilter.h"
#include "input/MediaReader.h"
#include "tune/TuneBackend.h"

namespace zelquin::cli {

class CountPass {
public:
    // choice: the region of the run (its gap is the settings'); the pass reads the clip with
    // a reader of its own, frame after frame.
    CountPass(std::string input, Rational sequenceFps, FilterChoice choice, TuneSettings settings);
    ~CountPass();
    CountPass(const CountPass&) = delete;
    CountPass& operator=(const CountPass&) = delete;

    // The counts so far for these settings (restarting the pass when they are new).
    CountSnapshot snapshot(const TuneSettings& settings);
    // The number of frames, once the pass reached the end; else -1.
    int64_t frameCount() const { return frameCount_.load(); }

private:
    void work();
    // One pass; false when stopped or restarted part-way.
    bool countAll(const TuneSettings& settings, uint64_t generation);

    std::string input_;
    Rational sequenceFps_;
    FilterChoice choice_;
    std::mutex mutex_;
    std::condition_variable changed_;
    TuneSettings settings_;
    uint64_t generation_ = 1;
    std::vector<int64_t> counts_;
    bool complete_ = false;
    std::atomic<uint64_t> wanted_{1};  // the generation the pass should count
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> frameCount_{-1};
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace zelquin::cli
