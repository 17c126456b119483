#include "tune/TuneSession.h"

#include <chrono>

#include "output/ImageWriter.h"
#include "support/Threads.h"
#include "tune/FittedImage.h"
#include "tune/SourcePicker.h"
#include "tune/TuneCommand.h"

namespace zelquin::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Decoded frames the page keeps: enough for a few frames' neighbours at 24 MP.
constexpr size_t kCacheBytes = size_t(768) << 20;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Input and Repaired fall to the default, but render() handles both before it would ask here.
int32_t debugModeOf(TuneView view) {
    switch (view) {
        case TuneView::Detected: return int32_t(DebugView::DetectedPixels);
        case TuneView::Alpha: return int32_t(DebugView::ChangeAlpha);
        case TuneView::Outline: return int32_t(DebugView::Outline);
        default: return int32_t(DebugView::None);
    }
}

}  // namespace

FilterChoice choiceFor(const FilterChoice& base, const TuneSettings& settings) {
    FilterChoice choice = base;
    choice.gap = settings.gap;
    choice.gaps = {settings.gap};  // the page sets one pair
    choice.whole = settings.whole;
    choice.consultOverlaps();
    choice.maxMarked.reset();
    if (settings.maxMarked) choice.maxMarked = double(*settings.maxMarked);
    choice.matchExposure = settings.matchExposure;
    choice.align = settings.align;
    return choice;
}

TuneSession::TuneSession(const TuneRequest& request) : request_(request) {
    const FilterRequest& filter = request.filter;
    initial_.filter = filter.settings;
    initial_.filter.debugMode = 0;
    initial_.gap = filter.gap;
    if (filter.maxMarked) initial_.maxMarked = float(*filter.maxMarked);
    initial_.matchExposure = filter.matchExposure;
    initial_.whole = filter.whole;
    initial_.align = filter.align;
    const ThreadPlan threads = planThreads(filter.threads);
    conversionThreads_ = threads.stage;
    store_ = std::make_unique<DecodingFrameStore>(request.input, request.sequenceFps, kCacheBytes,
                                                  threads.explicitCount ? threads.stage : 0, threads.stage);
    const ClipInfo& info = store_->info();
    choice_ = chooseFilter(filter, info.width, info.height);
    if (!store_->get(0)) throw Error(request.input + " holds no frames");
    pass_ = std::make_unique<CountPass>(request.input, request.sequenceFps, choice_, initial_);
}

TuneSession::~TuneSession() = default;

// The store's count wins once it is known; until then the pass's count stands in. A negative
// result means that the length is still unknown, so callers must test for it before comparing.
int64_t TuneSession::knownCount() const {
    const int64_t stored = store_->knownCount();
    return stored >= 0 ? stored : pass_->frameCount();
}

ClipFacts TuneSession::clip() {
    const ClipInfo& info = store_->info();
    ClipFacts facts;
    facts.input = request_.input;
    facts.width = info.width;
    facts.height = info.height;
    const int64_t count = knownCount();
    facts.framesExact = count >= 0;
    facts.frames = count >= 0 ? count : std::max<int64_t>(info.frameCount, 1);
    facts.fps = info.frameRate.den > 0 ? double(info.frameRate.num) / info.frameRate.den : 0.0;
    facts.hasMask = choice_.regionMode != RegionMode::Everywhere;
    facts.maskMode = choice_.regionMode == RegionMode::Protect ? "protect" : "only";
    return facts;
}

RenderedFrame TuneSession::render(const FrameRequest& request) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(latestMutex_);
        auto& latest = latest_[int(request.slot)];
        if (latest) latest->store(true);  // the older request for this image gives way
        latest = cancel;
        if (stopped_) cancel->store(true);
    }
    std::lock_guard renderLock(renderMutex_);
    if (cancel->load()) throw Superseded();
    const auto start = Clock::now();
    const int64_t n = request.frame;
    try {
        const int64_t count = knownCount();
        if (count >= 0 && n >= count)
            throw FrameOutOfRange("frame " + std::to_string(n) + " is past the end: the clip has " +
                                  std::to_string(count) + " frames, counted from 0");
        std::shared_ptr<const Frame> current = store_->get(n, cancel.get());
        if (!current)
            throw FrameOutOfRange("frame " + std::to_string(n) + " is past the end: the clip has " +
                                  std::to_string(knownCount()) + " frames, counted from 0");
        RenderedFrame result;
        result.frame = n;
        Frame shown;
        const ClipInfo& info = store_->info();
        FilterChoice choice = choiceFor(choice_, request.settings);
        const bool single = knownCount() == 1;
        if (request.view == TuneView::Input) {
            shown = *current;
        } else if (single) {
            shown = *current;  // no neighbours: the frame passes through
        } else {
            choice.stop = cancel.get();  // a newer request stops this one's frames part-way
            // Renders one view; `detected`, where given, gets the frame's detected pixels, counted
            // while the picker still holds the frames the sources point into.
            auto runView = [&](int32_t mode, int64_t* detected) {
                FilterSettings settings = request.settings.filter;
                settings.debugMode = mode;
                const std::unique_ptr<FrameFilter> filter = makeFrameFilter(choice, settings, info.width, info.height);
                SourcePicker picker(choice, settings, *store_, [this] { return knownCount(); }, cancel.get());
                const std::vector<const Frame*> sources = picker.sourcesOf(*filter, n);
                if (picker.kept()) {  // flagged, or no usable neighbour: written unchanged
                    if (detected) *detected = 0;
                    return *current;
                }
                Frame output;
                output.resize(current->width, current->height);
                filter->run(output, sources, n);
                if (cancel->load()) throw Superseded();  // left part-way
                if (detected) {
                    // What the run detected, where it hands its mask; else counted as --preview counts.
                    std::vector<uint8_t> keepRegion;
                    const uint8_t* mask = filter->detectedMask();
                    *detected = sources.size() < 3 ? 0
                                : mask           ? countSetPixels(mask, output.width, output.height)
                                                 : countDetectedPixels(request.settings.filter, sources,
                                                                       choice.frameOptions(n, info.width, info.height,
                                                                                           keepRegion),
                                                                       choice.threads);
                }
                return output;
            };
            // The counts come from the repaired frame whatever the view shows.
            Frame repaired = runView(int32_t(DebugView::None), &result.detected);
            result.repaired = countChangedPixels(repaired, *current);
            shown = request.view == TuneView::Repaired ? std::move(repaired)
                                                       : runView(debugModeOf(request.view), nullptr);
        }
        result.renderMs = millisecondsSince(start);
        const auto encodeStart = Clock::now();
        // A frame fitted to its panel travels at the panel's size; the filter ran at full size.
        if (request.fitWidth > 0) {
            const ImageSize size = fittedSize(shown.width, shown.height, request.fitWidth, request.fitHeight);
            if (size.width != shown.width || size.height != shown.height)
                shown = reducedFrame(shown, size, conversionThreads_);
        }
        // The page's PNG favours speed (deflate level 1); JPEG is the fast preview.
        result.image = encodeImageBytes(shown, request.jpeg ? "frame.jpg" : "frame.png", 1, conversionThreads_);
        result.encodeMs = millisecondsSince(encodeStart);
        return result;
    } catch (const Cancelled&) {
        throw Superseded();
    }
}

void TuneSession::stopRenders() {
    std::lock_guard lock(latestMutex_);
    stopped_ = true;
    for (auto& latest : latest_)
        if (latest) latest->store(true);
}

CountSnapshot TuneSession::counts(const TuneSettings& settings) { return pass_->snapshot(settings); }

std::optional<std::vector<uint8_t>> TuneSession::maskImage() {
    if (!choice_.region || choice_.regionMode == RegionMode::Everywhere) return std::nullopt;
    const ClipInfo& info = store_->info();
    Frame mask;
    mask.resize(info.width, info.height);
    const std::vector<uint8_t>& region = *choice_.region;
    // Relies on the region holding one byte per pixel of the clip, row after row. Any non-zero
    // byte becomes white and zero black, with the same value in all three colour channels.
    for (size_t i = 0; i < region.size(); ++i) {
        const uint8_t value = region[i] ? 255 : 0;
        mask.pixels[i * 4] = mask.pixels[i * 4 + 1] = mask.pixels[i * 4 + 2] = value;
    }
    return encodeImageBytes(mask, "mask.png", 1);
}

std::string TuneSession::command(const TuneSettings& settings) {
    return tuneCommand(request_, settings, store_->info().isSequence);
}

}  // namespace zelquin::cli
