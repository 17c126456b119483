#pragma once

// The filter as the host runs it: module entry, one instance with the settings, 32-bit XRGB
// negotiated, for each output frame the frames its prefetch asks for (clamped to the clip)
// and a run in place. What the tool writes is what the plug-in gives in the host.

#include <cstdint>
#include <memory>
#include <vector>

#include "FilterSettings.h"
#include "frames/Frame.h"
#include "filter/FrameFilter.h"

namespace zelquin::cli {

class FilterHost final : public FrameFilter {
public:
    // threads: the engine's thread count; stop: the run's stop flag, seen by the module's
    // frames too.
    FilterHost(const FilterSettings& settings, int32_t width, int32_t height, int32_t threads,
               const std::atomic<bool>* stop);
    ~FilterHost() override;
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    // The source frames output frame n needs, in request order (the current frame first),
    // clamped at 0. frameCount is -1 while the clip's end is unknown: numbers past the end
    // are then the caller's to clamp to the last frame.
    std::vector<int64_t> requests(int64_t n, int64_t frameCount) override;
    // Runs output frame n: `output` receives sources[0] and is filtered in place. Deep frames,
    // which the plug-in does not take, go through the engine's 16-bit entry with the
    // instance's settings.
    void run(Frame& output, const std::vector<const Frame*>& sources, int64_t n) override;
    void rest() override;
    Engine* rowEngine() override;
    // The settings the instance holds.
    const FilterSettings& settings() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelquin::cli
