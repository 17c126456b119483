#pragma once

// The tuning page's backend on a real clip: frames from a FrameStore, rendered through the
// same filter as a run (the plug-in module, or the engine for the options beyond it),
// counted as --preview counts them, and the background pass for the graph.

#include <atomic>
#include <memory>
#include <mutex>

#include "filter/FrameFilter.h"
#include "program/Options.h"
#include "tune/CountPass.h"
#include "tune/FrameStore.h"
#include "tune/TuneBackend.h"

namespace zelquin::cli {

// The run's choice (the region and --keep) with the page's options beyond the plug-in.
FilterChoice choiceFor(const FilterChoice& base, const TuneSettings& settings);

class TuneSession final : public TuneBackend {
public:
    // Opens the clip and reads the mask; throws Error as a run would.
    explicit TuneSession(const Options& options);
    ~TuneSession() override;

    ClipFacts clip() override;
    TuneSettings initialSettings() override { return initial_; }
    RenderedFrame render(const FrameRequest& request) override;
    CountSnapshot counts(const TuneSettings& settings) override;
    std::optional<std::vector<uint8_t>> maskImage() override;
    std::string command(const TuneSettings& settings) override;
    // Stops the renders in progress and every later one (the server is ending).
    void stopRenders();

private:
    int64_t knownCount() const;

    Options options_;
    TuneSettings initial_;
    std::unique_ptr<DecodingFrameStore> store_;
    FilterChoice choice_;  // the region; the gap is each request's
    int conversionThreads_ = 1;
    std::unique_ptr<CountPass> pass_;
    std::mutex renderMutex_;  // one render at a time
    std::mutex latestMutex_;
    std::shared_ptr<std::atomic<bool>> latest_[kImageSlots];  // each image's newest request's cancel flag
    bool stopped_ = false;                                     // under latestMutex_
};

}  // namespace zelquin::cli
