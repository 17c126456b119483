#pragma once

// The filter as the render loop drives it: which source frames output frame n needs, and a
// run that turns them into the output frame. Two kinds: the plug-in module through the
// host harness (every byte the plug-in's), and the engine called directly for the options
// the plug-in does not have (--protect, --only, --gap, --max-marked, --match-exposure, --align).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Engine.h"
#include "FilterSettings.h"
#include "FrameOptions.h"
#include "filter/FilterRequest.h"
#include "filter/KeepBoxes.h"
#include "frames/Frame.h"

namespace zelquin::cli {

class FrameFilter {
public:
    virtual ~FrameFilter() = default;
    // The source frames output frame n needs, the current frame first, then the previous and
    // the next one, clamped at 0. frameCount is -1 while the clip's end is unknown: numbers
    // past the end are then the caller's to clamp to the last frame.
    virtual std::vector<int64_t> requests(int64_t n, int64_t frameCount) = 0;
    // Runs output frame n: `output` receives sources[0] and is filtered in place. Sources
    // and output are all 8-bit or all deep (the engine's 16-bit entry).
    virtual void run(Frame& output, const std::vector<const Frame*>& sources, int64_t n) = 0;
    // The detection of the last run (width * height bytes, 1 = detected) when the choice
    // asked for it and the frame had neighbours, else null.
    virtual const uint8_t* detectedMask() const { return nullptr; }
    // With --whole, the growth's counts of the last run (null before a run with neighbours).
    virtual const WholeObjects* wholeObjects() const { return nullptr; }
    // No run follows soon (the frame is written and the next one read first): the engine's
    // idle threads sleep meanwhile rather than spin, leaving their cores to the decoder and
    // the encoder.
    virtual void rest() {}
    // The engine whose threads the run's own passes over its frames share (the copy into
    // the output frame, the change marking), or null to run them on the calling thread.
    virtual Engine* rowEngine() { return nullptr; }
};

// What the options ask of the filter beyond the plug-in's settings, decided once per run
// (the region image is read and scaled here, not once per view).
struct FilterChoice {
    int64_t gap = 1;  // the neighbours are frames n - gap and n + gap (the largest of gaps)
    std::vector<int64_t> gaps{1};  // each a pair of neighbours, ascending
    bool whole = false;            // --whole
    // With --whole and the one pair n ± 1 (consultOverlaps): the pair n ± kOverlapGap too,
    // marking only where an object that overlaps itself hides from n ± 1 (a slow bird).
    bool overlapsOnly = false;
    static constexpr int64_t kOverlapGap = 3;
    std::shared_ptr<const std::vector<uint8_t>> region;  // width * height bytes, 1 = in the region
    RegionMode regionMode = RegionMode::Everywhere;
    std::shared_ptr<const KeepBoxes> keep;  // --keep, null without it
    bool handDetection = false;             // --report: each run hands its detected mask
    std::optional<double> maxMarked;  // --max-marked: the scene-aware neighbour choice
    bool matchExposure = false;       // --match-exposure
    bool align = false;               // --align
    int32_t threads = 1;              // the engine's thread count (and its helpers')
    const std::atomic<bool>* stop = nullptr;  // the run's stop flag, in every frame's options

    // With --whole and gaps {1} (no --gap given): adds the pair of kOverlapGap for slow birds,
    // whose colour frames n ± 1 hold at their place (its marks as overlapsOnly says); else
    // clears it.
    void consultOverlaps();
    // Whether each run's own detection is what the detected view shows: grown objects and
    // folded pairs are not the plain detection of the sources (their runs hand their mask).
    bool detectionIsTheRuns() const { return whole || gaps.size() > 1; }
    // False when the plug-in itself can run the frames: no option beyond it is in use.
    bool needsEngine() const {
        return gap != 1 || gaps.size() > 1 || whole || regionMode != RegionMode::Everywhere || keep || handDetection || maxMarked ||
               matchExposure || align;
    }
    // The options of every frame (the region and the stop flag).
    FrameOptions frameOptions() const;
    // The options of output frame n: the region with frame n's --keep boxes, built in
    // `scratch` when it has some.
    FrameOptions frameOptions(int64_t n, int32_t width, int32_t height, std::vector<uint8_t>& scratch) const;
};

// Reads --protect / --only (scaled to the frame), --keep and --gap.
FilterChoice chooseFilter(const FilterRequest& request, int32_t width, int32_t height);

// The plug-in module when the choice needs nothing beyond it, else the engine directly.
std::unique_ptr<FrameFilter> makeFrameFilter(const FilterChoice& choice, const FilterSettings& settings,
                                             int32_t width, int32_t height);

// The pixels the detection pass marks (after the region drops its pixels) for the frames
// sources[0..2], as the run of those sources would mark them (the pixels the detected view
// paints); 0 without neighbours. Deep frames are detected on their high bytes, as the deep
// engine detects them.
class DetectedMask {
public:
    explicit DetectedMask(int32_t threads) : own_(std::make_unique<Engine>(threads)), engine_(own_.get()) {}
    // On a caller's engine (which outlives this), so that one pool of threads serves both.
    explicit DetectedMask(Engine& engine) : engine_(&engine) {}

    // Returns the count; when `mask` is given, fills its width * height bytes (row y at
    // y * width) with 1 where a pixel is detected, else 0.
    int64_t run(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                const FrameOptions& options, uint8_t* mask);

private:
    std::unique_ptr<Engine> own_;      // its buffers are kept from frame to frame
    Engine* engine_;
    std::vector<uint8_t> narrow_[3];  // 8-bit copies of deep frames
};

// The pixels of a handed detection mask (width * height bytes) that are set.
int64_t countSetPixels(const uint8_t* mask, int32_t width, int32_t height);

// engine: a caller's engine for counts it makes frame after frame (its buffers are kept).
int64_t countDetectedPixels(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                            const FrameOptions& options, Engine& engine);
// The same on an engine of `threads` threads made for the call.
int64_t countDetectedPixels(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                            const FrameOptions& options, int32_t threads);

}  // namespace zelquin::cli
