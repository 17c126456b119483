#include "program/Render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "input/MediaReader.h"
#include "program/PartMetadata.h"
#include "filter/Alignment.h"
#include "filter/ExposureMatch.h"
#include "filter/FrameFilter.h"
#include "filter/SceneHints.h"
#include "filter/SceneTracker.h"
#include "frames/FramePool.h"
#include "output/ImageWriter.h"
#include "input/InputNames.h"
#include "output/Orientation.h"
#include "output/Output.h"
#include "output/PassThrough.h"
#include "output/PhotoMetadata.h"
#include "frames/ProfilePrimaries.h"
#include "input/ReadAhead.h"
#include "support/BoundedQueue.h"
#include "support/Signals.h"
#include "support/MemoryLimit.h"
#include "support/Threads.h"
#include "filter/SettingWarnings.h"
#include "output/VideoWriter.h"
#include "output/WriteBehind.h"
#include "program/FilesRead.h"
#include "program/Progress.h"
#include "input/PhotoHeaders.h"
#include "input/ImageFormats.h"
#include "output/PhotoMetadata.h"
#include "preview/ViewSheet.h"
#include "program/RunSettings.h"
#include "report/CollectStats.h"
#include "report/Report.h"

namespace zelquin::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Said before the first frame, unless quiet.
void warnOfSlowSettings(const FilterSettings& settings, int32_t width, int32_t height, bool quiet) {
    if (quiet) return;
    if (const std::optional<std::string> warning = slowSettingsWarning(settings, width, height))
        std::fprintf(stderr, "zelquin: warning: %s\n", warning->c_str());
}

// The frames the filter's window holds at once: frame n and its neighbours (2K + 1 with
// --gap K); with --max-marked also the frames a choice of neighbours reads on either side,
// from n - (2K + 8) to n + 3K + 8: 5K + 17.
int64_t windowFrames(const FilterChoice& choice) {
    if (!choice.maxMarked) return 2 * choice.gap + 1;
    return choiceSpan(choice.gap).before + 1 + choiceReach(choice.gap).after;
}

// Bytes of one frame in flight: its pixels, and the decoded picture a video frame keeps
// beside them for the pass-through (keptPicture).
int64_t bytesPerFrame(const ClipInfo& info, bool deep, bool keptPicture) {
    int64_t bytes = int64_t(info.width) * info.height * (deep ? 8 : 4);
    if (keptPicture && info.pixelFormat >= 0)
        bytes += std::max(av_image_get_buffer_size(AVPixelFormat(info.pixelFormat), info.width, info.height, 1), 0);
    return std::max<int64_t>(bytes, 1);
}

// Frames a stage may hold on threads of its own (the decoders and the writers): `threads`,
// no more than about 1 GiB of frames of this size each, and no more than the memory bound
// leaves once the frames every run holds are counted: the filter's window, the output frame,
// the queues between the stages. A frame read ahead or written behind costs one frame; a
// photo being decoded about 1.5 frames (the decoder's own picture besides the frame), one
// being written 2.5 (the encoded image, and the buffer handed back); measured on 24 MP JPEG
// to TIFF: 0.85 GiB with one photo a stage, 1.2 GiB with two. The bound is --max-memory,
// else three quarters of the memory available; a bound too small for the window and one
// frame per stage gets one warning and the run goes ahead with one.
int framesInFlight(const Options& options, int threads, const ClipInfo& info, const FilterChoice& choice, bool deep,
                   bool sequenceOut) {
    const bool keptPicture = !info.isSequence && !sequenceOut && options.settings.debugMode == int32_t(DebugView::None);
    const int64_t frameBytes = bytesPerFrame(info, deep, keptPicture);
    const int64_t byStage = (int64_t(1) << 30) / frameBytes;
    int64_t most = std::clamp<int64_t>(byStage, 2, std::max(threads, 2));
    const double perSlot = (info.isSequence ? 1.5 : 1.0) + (sequenceOut ? 2.5 : 1.0);
    int64_t bound = -1;
    if (options.maxMemory) {
        bound = *options.maxMemory;
    } else if (const int64_t available = availableMemory(); available > 0) {
        bound = available / 4 * 3;
    }
    if (bound < 0) return int(most);
    constexpr int64_t kProgram = int64_t(64) << 20;  // the program, its libraries and codecs' tables
    const int64_t window = windowFrames(choice);
    const int64_t fixedFrames = window + 1 + 2;
    const double room = double(bound - kProgram) - double(fixedFrames) * double(frameBytes);
    const int64_t fits = room > 0 ? int64_t(room / (perSlot * double(frameBytes))) : 0;
    if (fits < 1) {
        const int64_t least = kProgram + int64_t((double(fixedFrames) + perSlot) * double(frameBytes));
        const std::string windowText = std::to_string(window) + " frames (--gap " + std::to_string(choice.gap) +
                                       (choice.maxMarked ? " with --max-marked" : "") + ")";
        std::fprintf(stderr, "zelquin: warning: frames of %dx%d need about %s at the least, the filter holding %s, "
                     "more than %s%s: the run may run out of memory\n", info.width, info.height,
                     byteSizeText(least).c_str(), windowText.c_str(),
                     options.maxMemory ? "--max-memory " : "the memory available, ", byteSizeText(bound).c_str());
    }
    return int(std::clamp<int64_t>(fits, 1, most));
}

// The decoded frames around the current one. Frames are decoded as requests reach them and
// dropped once no later output frame can ask for them, so memory does not grow with the clip.
class FrameWindow {
public:
    // first: the number of the source's next frame. Frames are read into buffers of
    // `pool`, and dropped frames' buffers go back to it.
    FrameWindow(FrameSource& source, FramePool& pool, int64_t first = 0)
        : source_(source), pool_(pool), first_(first) {}

    // Decodes up to frame k; false when the clip ends before it.
    bool has(int64_t k) {
        while (!ended_ && first_ + int64_t(frames_.size()) <= k) {
            auto frame = std::make_unique<Frame>();
            pool_.lend(*frame);
            throwIfInterrupted();
            if (readFrom(*frame)) {
                frames_.push_back(std::move(frame));
            } else {
                ended_ = true;
                pool_.put(std::move(frame->pixels));
            }
        }
        return k >= first_ && k < first_ + int64_t(frames_.size());
    }

    // Frame k clamped to the clip, as the host delivers it: before the start the first
    // frame, past the end the last one.
    const Frame& at(int64_t k) {
        k = std::max<int64_t>(k, 0);
        // A frame before the window is a fault of the caller, never a frame to stand in.
        if (k < first_) throw Error("internal error: frame " + std::to_string(k) + " is no longer held");
        if (!has(k)) k = first_ + int64_t(frames_.size()) - 1;
        if (frames_.empty()) throw Error("internal error: frame " + std::to_string(k) + " is no longer held");
        return *frames_[size_t(k - first_)];
    }

    // Releases the frames before k (keeping at least the newest one).
    void dropBefore(int64_t k) {
        while (frames_.size() > 1 && first_ < k) {
            pool_.put(std::move(frames_.front()->pixels));
            frames_.pop_front();
            ++first_;
        }
    }

    // The number of frames in the clip once its end was reached, else -1.
    int64_t knownCount() const { return ended_ ? first_ + int64_t(frames_.size()) : -1; }

private:
    bool readFrom(Frame& frame) {
        try {
            return source_.read(frame);
        } catch (const Error&) {
            throwIfInterrupted();  // a read stopped by a signal reports the signal
            throw;
        }
    }

    FrameSource& source_;
    FramePool& pool_;
    std::deque<std::unique_ptr<Frame>> frames_;
    int64_t first_ = 0;  // number of frames_.front()
    bool ended_ = false;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes frames as numbered images into an OutputSequence's temporary folder, on worker
// threads: an image encoder uses one core, so several write at once while the filter runs
// the next frame. Frames waiting and frames being written together never outnumber the
// workers (each holds a slot until its frame is written), so memory stays flat. Without
// workers, each frame is written as it comes.
class SequenceWriter final : public FrameSink {
public:
    // Written frames' buffers go to `pool`, for the frames to come.
    // first: the number of the first frame written (the first of a range).
    SequenceWriter(OutputSequence& sequence, int workers, int depth, int jpegQuality, FramePool& pool, int64_t first)
        : sequence_(sequence), depth_(depth), jpegQuality_(jpegQuality), encoder_(jpegQuality), pool_(pool),
          queue_(size_t(std::max(workers, 1))),
          slots_(std::max(workers, 0)), first_(first), next_(first) {
        for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    }

    ~SequenceWriter() override {
        queue_.abandon();  // a failed run drops what still waits
        join();
    }

    void write(Frame& frame) override {
        if (workers_.empty()) {
            encoder_.writeConsuming(frame, sequence_.framePath(next_), sequence_.finalPath(next_));
            ++next_;
            written_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        slots_.acquire();  // a failing worker gives its slot back too, so this always returns
        if (!queue_.push(Job{next_++, pool_.takeFrom(frame)})) {
            rethrowFailure();
            throw Error("the image writers stopped");
        }
    }

    void finish() override {
        queue_.close();
        join();
        rethrowFailure();
    }

    int64_t first() const { return first_; }
    int64_t count() const { return next_ - first_; }
    int bitDepth() const override { return depth_; }
    int64_t framesWritten() const override { return written_.load(std::memory_order_relaxed); }

private:
    struct Job {
        int64_t number = 0;
        Frame frame;
    };

    void work() {
        ImageEncoder encoder(jpegQuality_);
        while (std::optional<Job> job = queue_.pop()) {
            try {
                encoder.writeConsuming(job->frame, sequence_.framePath(job->number), sequence_.finalPath(job->number));
            } catch (...) {
                {
                    std::lock_guard lock(mutex_);
                    if (!failure_) failure_ = std::current_exception();
                }
                queue_.abandon();
                slots_.release();
                return;
            }
            written_.fetch_add(1, std::memory_order_relaxed);
            pool_.put(std::move(job->frame.pixels));  // fresh buffers cost page faults
            slots_.release();
        }
    }

    void rethrowFailure() {
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }

    void join() {
        for (auto& worker : workers_)
            if (worker.joinable()) worker.join();
    }

    OutputSequence& sequence_;
    int depth_;
    int jpegQuality_;
    ImageEncoder encoder_;  // without workers
    FramePool& pool_;
    BoundedQueue<Job> queue_;
    std::counting_semaphore<> slots_;  // frames queued or being written: at most the workers
    std::mutex mutex_;
    const int64_t first_;
    int64_t next_;  // the number of the next frame written
    std::atomic<int64_t> written_{0};
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;  // last: they start once everything above exists
};

// A video is tagged BT.709: a photo profile with other primaries (Adobe RGB, Display P3)
// does not go with it. Said once, for the first photo.
void warnOfLostProfile(const std::string& photo) {
    const PhotoMetadata metadata = readPhotoMetadata(photo);
    if (metadata.icc.empty() || hasBt709Primaries(metadata.icc)) return;
    std::fprintf(stderr, "zelquin: warning: the photos' ICC profile is not carried into the video, which is tagged "
                 "BT.709 (sRGB colours): colours of a wide-gamut profile such as Adobe RGB look duller\n");
}

// A motion as the report gives it: x and y in pixels, to a thousandth.
nlohmann::ordered_json motionJson(Translation t) {
    auto rounded = [](float v) { return std::round(double(v) * 1000.0) / 1000.0; };
    return nlohmann::ordered_json::array({rounded(t.dx), rounded(t.dy)});
}

// What the options beyond the filter's own requests do to the sources of a frame: the
// scene-aware neighbours of --max-marked, the motion compensation of --align and the
// exposure match of --match-exposure, each for every pair of --gap (flags, cuts and ends
// decided with that pair's gap).
struct NeighbourPlan {
    int64_t gap = 1;  // the largest
    std::vector<int64_t> gaps{1};
    int32_t threads = 1;  // the engine's thread count
    std::vector<std::unique_ptr<SceneTracker>> scenes;          // one per gap with --max-marked
    std::vector<std::unique_ptr<ExposureMatcher>> exposures;    // one per gap with --match-exposure
    std::vector<std::unique_ptr<NeighbourAligner>> aligners;    // one per gap with --align (one motion cache)
    SceneTracker* scene = nullptr;                              // the nearest pair's, which flags a frame
    ExposureMatcher* exposure = nullptr;                        // the nearest pair's, which the report gives
    NeighbourAligner* aligner = nullptr;                        // the nearest pair's, which the report gives

    NeighbourPlan(const FilterChoice& choice, const FilterSettings& settings, FrameWindow& window)
        : gap(choice.gap), gaps(choice.gaps), threads(choice.threads) {
        for (size_t i = 0; i < gaps.size() && choice.matchExposure; ++i)
            exposures.push_back(std::make_unique<ExposureMatcher>(choice.threads));
        if (!exposures.empty()) exposure = exposures.front().get();
        if (choice.align) {
            const auto cache = std::make_shared<MotionCache>(choice.threads);
            for (size_t i = 0; i < gaps.size(); ++i) aligners.push_back(std::make_unique<NeighbourAligner>(choice.threads, cache));
            aligner = aligners.front().get();
        }
        if (!choice.maxMarked) return;
        for (const int64_t g : gaps) {
            SceneTracker::Frames frames;
            frames.frameAt = [&window](int64_t k) -> const Frame& { return window.at(k); };
            frames.lastFrame = [&window] {
                const int64_t count = window.knownCount();
                return count > 0 ? count - 1 : INT64_MAX;
            };
            scenes.push_back(std::make_unique<SceneTracker>(settings, choice.frameOptions(), g, *choice.maxMarked,
                                                            choice.matchExposure, choice.threads, std::move(frames),
                                                            aligner ? aligner->cache() : nullptr));
        }
        scene = scenes.front().get();
    }

    // The sources of a frame (the current one first, then each pair's previous and next
    // frame) brought onto it, pair by pair: moved, then matched. A frame without neighbours
    // clears what the report gives of the last one.
    std::vector<const Frame*> adjust(std::vector<const Frame*> sources, const std::vector<int64_t>& numbers) {
        if (sources.size() < 3) {
            if (aligner) aligner->align(sources, numbers, exposure);
            else if (exposure) exposure->match(sources);
            return sources;
        }
        for (size_t i = 0; 2 * i + 2 < sources.size(); ++i) {
            const std::vector<const Frame*> pair{sources[0], sources[2 * i + 1], sources[2 * i + 2]};
            ExposureMatcher* matcher = i < exposures.size() ? exposures[i].get() : nullptr;
            std::vector<const Frame*> adjusted;
            if (i < aligners.size()) adjusted = aligners[i]->align(pair, {numbers[0], numbers[2 * i + 1], numbers[2 * i + 2]}, matcher);
            else if (matcher) adjusted = matcher->match(pair);
            else break;
            sources[2 * i + 1] = adjusted.at(1);
            sources[2 * i + 2] = adjusted.at(2);
        }
        return sources;
    }

    // The frames before n a streaming run still needs once frame n is written.
    int64_t keptBefore() const { return scene ? choiceSpan(gap).before : gap; }

    // The report's fields of frame n, just made: "flagged" and "cut" (a new scene starts at
    // it) with --max-marked, the motion its neighbours were moved by with --align (x, y in
    // pixels), the gains that matched them with --match-exposure (red, green, blue); no
    // motion or gains where the frame was kept.
    nlohmann::ordered_json reportFields(int64_t n, bool flagged) const {
        nlohmann::ordered_json fields = nlohmann::ordered_json::object();
        if (scene) {
            fields["flagged"] = flagged;
            fields["cut"] = scene->cutAt(n);
        }
        if (aligner && !flagged && aligner->aligned())
            fields["motion"] = {{"previous", motionJson(aligner->previousMotion())},
                                {"next", motionJson(aligner->nextMotion())}};
        if (exposure && !flagged && exposure->matched()) {
            auto rgb = [](const ChannelGains& g) { return nlohmann::ordered_json::array({g[2], g[1], g[0]}); };
            fields["gains"] = {{"previous", rgb(exposure->previousGains())}, {"next", rgb(exposure->nextGains())}};
        }
        return fields;
    }
};

// With --whole, the report's counts of the growth: the pixels grown, the objects grown and
// capped, and whether the frame's bound stopped it (a cut, a flash, noise).
void addWholeFields(nlohmann::ordered_json& fields, const FrameFilter& host) {
    const WholeObjects* whole = host.wholeObjects();
    if (whole == nullptr) return;
    fields["grown"] = whole->grown;
    fields["grown_objects"] = whole->objects;
    fields["capped_objects"] = whole->capped;
    fields["growth_stopped"] = whole->frameCapped;
}

// The first and last input frames output frame n is made from: those the filter asks for
// and, with --max-marked, those its neighbour choice reads (before the clip's end is known,
// numbers past it stand for the last frame). A range, and a preview, start reading there.
FrameInterval inputFramesOf(FrameFilter& host, const FilterChoice& choice, int64_t n) {
    FrameInterval span{n, n};
    for (const int64_t k : host.requests(n, -1)) {
        span.first = std::min(span.first, k);
        span.last = std::max(span.last, k);
    }
    if (choice.maxMarked) {
        const FrameSpan reach = choiceReach(choice.gap);
        span.first = std::min(span.first, n - reach.before);
        span.last = std::max(span.last, n + reach.after);
    }
    span.first = std::max<int64_t>(span.first, 0);
    return span;
}

// The frames output frame n is made from, the current frame first; empty when the scene
// choice keeps the frame unchanged.
std::vector<const Frame*> sourcesOf(FrameFilter& host, FrameWindow& window, int64_t n, NeighbourPlan& plan) {
    std::vector<int64_t> numbers;
    if (plan.scene) {
        window.has(n + choiceReach(plan.gap).after);  // the look-ahead the choice reads
        numbers = {n};
        // A pair whose choice keeps the frame is left out; the frame is kept when all are.
        for (const std::unique_ptr<SceneTracker>& scene : plan.scenes) {
            const Neighbours chosen = scene->neighboursOf(n);
            if (!chosen.keep) numbers.insert(numbers.end(), {chosen.previous, chosen.next});
        }
        if (numbers.size() == 1) {
            plan.adjust({&window.at(n)}, {n});  // the report then gives no motion or gains of an earlier frame
            return {};
        }
    } else {
        numbers = host.requests(n, window.knownCount());
        if (numbers.empty()) numbers.push_back(n);
    }
    std::vector<const Frame*> sources;
    for (const int64_t k : numbers) sources.push_back(&window.at(k));
    return plan.adjust(sources, numbers);
}

// Output frame n from the frames the filter asks for (8-bit or deep, as the current frame);
// returns those frames, or the current frame alone where the scene choice keeps it unchanged
// (kept set).
std::vector<const Frame*> filterFrame(FrameFilter& host, FrameWindow& window, int64_t n, Frame& output,
                                      NeighbourPlan& plan, bool& kept) {
    const Frame& current = window.at(n);
    std::vector<const Frame*> sources = sourcesOf(host, window, n, plan);
    kept = sources.empty();
    if (kept) {
        copyFrame(output, current, plan.threads);
        return {&current};
    }
    output.deep = current.deep;
    output.resize(current.width, current.height);
    host.run(output, sources, n);
    output.pts = current.pts;
    output.source = current.source;
    return sources;
}

// Keeps the first few frame numbers of a list, with their photos, and counts them all.
void noteFrame(FrameList& list, int64_t n, const std::string& photo = {}) {
    if (list.frames.size() < FrameList::kShown) {
        list.frames.push_back(n);
        list.photos.push_back(photo);
    }
    ++list.count;
}

// photos: the input's photos (none for a video), frame k made from photos[k].
void noteHints(RenderSummary& summary, const std::vector<SceneHints::Hint>& hints,
               const std::vector<std::string>& photos) {
    for (const SceneHints::Hint& hint : hints) {
        const size_t k = size_t(hint.frame);
        const std::string photo = k < photos.size() ? photoName(photos[k]) : std::string();
        if (hint.flashLike) noteFrame(summary.flashLike, hint.frame, photo);
        if (hint.nextToFlash) noteFrame(summary.nextToFlash, hint.frame, photo);
        if (hint.acrossCut) noteFrame(summary.acrossCut, hint.frame, photo);
    }
}

double secondsOf(int64_t pts, Rational timeBase) {
    return timeBase.den != 0 ? double(pts) * timeBase.num / timeBase.den : 0.0;
}

// --report: the file, opened before the first frame, and the statistics of each frame.
struct RunReport {
    std::unique_ptr<Report> file;
    std::unique_ptr<StatsCollector> stats;
    int32_t cropMargin = 0;  // what a crop shows around an object: the repair's reach and a little more

    // range: whether the run writes a range of the clip, whose length is clipFrames (-1:
    // not known).
    RunReport(const Options& options, const ClipInfo& info, const FilterChoice& choice,
              const std::vector<std::string>& inputs, bool range = false, int64_t clipFrames = -1) {
        if (options.report.empty()) return;
        const double fps = info.frameRate.den != 0 ? double(info.frameRate.num) / info.frameRate.den : 0.0;
        file = std::make_unique<Report>(options.report, options.overwrite, inputs,
                                        ReportInput{options.input, info.width, info.height, fps, range, clipFrames},
                                        runSettings(options), options.commandLine);
        stats = std::make_unique<StatsCollector>(options.settings, choice, true);
        const float reach = std::max(options.settings.paddingRadius, 0.0f) + std::max(options.settings.blendRadius, 0.0f);
        cropMargin = int32_t(std::min(reach, 64.0f)) + 3;
    }

    explicit operator bool() const { return file != nullptr; }

    // Output frame n, made from `sources`, before the sink takes its pixels, with the
    // detection the filter handed (see FilterChoice::handDetection), its changed pixels and
    // the fields of the options beyond the plug-in (written after the frame's own).
    void add(int64_t n, const std::vector<const Frame*>& sources, const Frame& output, Rational timeBase,
             const uint8_t* detected, int64_t repaired,
             const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) {
        FrameStats frame =
            stats->collect(n, secondsOf(sources[0]->pts, timeBase), sources, output, detected, repaired);
        frame.photo = photoName(*sources[0]);
        for (const auto& [key, value] : extra.items()) frame.extra[key] = value;
        file->add(frame, *sources[0], output, cropMargin);
    }
};

// The input's reader, as every run reads it: a signal stops its blocking reads, and it
// decodes and converts on the run's threads.
std::unique_ptr<MediaReader> openReader(const Options& options, const ThreadPlan& threads) {
    auto reader = std::make_unique<MediaReader>(options.input, options.sequenceFps);
    reader->setInterruptCheck(interruptRequested);
    reader->setVerbose(options.verbose);
    reader->setThreads(threads.explicitCount ? threads.stage : 0, threads.stage);
    reader->setStrict(options.strict);
    return reader;
}

// The clip's length, for a message: exact where the reader's index knows it, else counted
// by decoding to the end. (A window entered past the end knows only where it was entered.)
int64_t clipLength(const Options& options, const ThreadPlan& threads) {
    const std::unique_ptr<MediaReader> reader = openReader(options, threads);
    const int64_t exact = reader->exactFrameCount();
    return exact >= 0 ? exact : reader->skip(INT64_MAX);
}

// The preview's caption of each view.
const char* viewCaption(int32_t view) {
    switch (DebugView(view)) {
        case DebugView::DetectedPixels: return "detected";
        case DebugView::ChangeAlpha: return "alpha";
        case DebugView::Outline: return "outline";
        default: return "repaired";
    }
}

// One warning line, before the first frame, when some photo's ICC profile is larger than
// the output images hold: those are written without it.
void warnOfDroppedProfiles(const std::vector<std::string>& files, const std::vector<PhotoHeader>& headers,
                           const std::string& formatName) {
    const size_t limit = maxProfileBytes(formatName);
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers[i].iccBytes <= limit) continue;
        std::fprintf(stderr,
                     "zelquin: warning: the ICC profile of %s (%zu bytes) is larger than a %s image holds (%zu bytes): "
                     "the images of photos with such a profile are written without it\n",
                     files[i].c_str(), headers[i].iccBytes, lowerExtension(formatName).substr(1).c_str(), limit);
        return;
    }
}

// One warning line, before the first frame, when the output holds fewer bits a sample than
// --depth 16 asks for or than a deep input has (--depth 8 asks for 8, and gets them).
void warnOfDepthLoss(const Options& options, const ClipInfo& info, bool deep, int written) {
    if (!deep) return;
    const bool asked = options.depth == 16;
    const int wanted = asked ? std::max(16, info.sourceDepth) : info.sourceDepth;
    if (written >= wanted) return;
    const std::string why = asked ? "--depth 16 asks for 16" : "the input has " + std::to_string(info.sourceDepth);
    std::fprintf(stderr,
                 "zelquin: warning: %s is written at %d bits a sample, the most its format holds here (%s); "
                 "16-bit PNG or TIFF images, or --codec ffv1 in .mkv, keep 16 bits\n",
                 options.output.c_str(), written, why.c_str());
}

}  // namespace

RenderSummary renderClip(const Options& options) {
    const auto start = Clock::now();
    if (isSingleImageName(options.output) && !isSequencePattern(options.output))
        throw UsageError("a clip goes to a video or an image sequence (a pattern such as out_%04d.png, or a "
                         "folder); --preview writes one image");
    // One thread runs every stage in turn; more run decoding, filtering and encoding at once.
    const ThreadPlan threads = planThreads(options.threads);
    const bool overlap = threads.stage > 1;
    const std::unique_ptr<MediaReader> readerHeld = openReader(options, threads);
    MediaReader& reader = *readerHeld;
    const ClipInfo& info = reader.info();
    // A range is checked against the clip before any output exists.
    std::optional<FrameInterval> range;
    int64_t clipFrames = -1;
    if (options.frames) {
        clipFrames = reader.exactFrameCount();
        range = resolveFrameRange(*options.frames, reader, clipFrames);
    }
    const int64_t firstOut = range ? range->first : 0;
    const int64_t lastOut = range ? range->last : INT64_MAX;
    // A photo that does not fit the clip is found before the first frame, from the headers.
    std::vector<PhotoHeader> headers;
    if (info.isSequence) {
        headers = readPhotoHeaders(reader.files(), threads.stage, interruptRequested);
        checkPhotoSizes(reader.files(), headers, info.width, info.height);
    }
    // Deep inputs stay deep unless --depth 8 asks otherwise; --depth 16 deepens 8-bit ones.
    const bool deep = options.depth == 16 || (options.depth == 0 && info.sourceDepth > 8);
    reader.setDeep(deep);
    const FilterChoice choice = chooseFilter(options, info.width, info.height);
    const int inFlight = framesInFlight(options, threads.stage, info, choice, deep, isSequenceOutput(options.output));
    // Idle buffers of every stage: the window's, the output's, those read ahead and those
    // written behind. It outlives the stages, whose threads hand buffers back.
    FramePool pool(size_t(2 * choice.gap + 2 * inFlight + 4));

    const std::vector<std::string> inputs = filesTheRunReads(options, reader.files());

    std::unique_ptr<OutputFile> file;
    std::unique_ptr<OutputSequence> sequence;
    std::unique_ptr<FrameSink> sink;
    SequenceWriter* sequenceWriter = nullptr;
    if (isSequenceOutput(options.output)) {
        SequenceSource source;
        if (info.isSequence) {
            source.photos = reader.files();
            struct stat st{};
            const bool folder = ::stat(options.input.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            if (isSequencePattern(options.input) && !folder) source.inputPattern = options.input;
        }
        source.startNumber = options.startNumber.value_or(0);
        source.imageFormat = options.imageFormat;
        SequenceRange part;
        if (range) part = {range->first, range->last == INT64_MAX ? -1 : range->last, true};
        sequence = std::make_unique<OutputSequence>(options.output, options.overwrite, inputs, source, part);
        if (!options.report.empty()) checkBesideSequence(*sequence, options.report, "--report");
        warnOfDroppedProfiles(reader.files(), headers, sequence->framePath(firstOut));
        auto writer = std::make_unique<SequenceWriter>(*sequence, overlap ? inFlight : 0,
                                                       imageBitDepth(sequence->framePath(firstOut), deep),
                                                       options.jpegQuality, pool, firstOut);
        sequenceWriter = writer.get();
        sink = std::move(writer);
    } else {
        file = std::make_unique<OutputFile>(options.output, options.overwrite, inputs);
        EncoderOptions encoder = options.encoder;
        encoder.sourceDepth = deep ? std::max(info.sourceDepth, options.depth) : 8;
        encoder.threads = threads.explicitCount ? threads.stage : 0;
        encoder.conversionThreads = threads.stage;
        if (range) encoder.metadata = partMetadata(options, reader, *range, clipFrames);
        // A video's audio goes with it, copied as it is: read a second time from the file, which
        // a pipe or a device cannot give.
        if (info.audioStreams > 0) {
            struct stat st{};
            if (::stat(options.input.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                encoder.audioFrom = options.input;
                // Each range carries its own stretch of the audio, so that joined parts hold it once.
                encoder.audioFromFirstFrame = firstOut > 0;
            } else
                std::fprintf(stderr, "zelquin: warning: the audio of %s is left out: it is not a regular file, and "
                             "a pipe or device gives its data once\n", options.input.c_str());
        }
        // Photos go into the video as viewers show them: turned by their EXIF orientation.
        const int orientation = info.isSequence ? exifOrientation(reader.files().front()) : 1;
        ClipInfo shown = info;
        if (swapsSides(orientation)) std::swap(shown.width, shown.height);
        if (info.isSequence) warnOfLostProfile(reader.files().front());
        sink = orientedSink(openVideoWriter(file->tempPath(), file->target(), shown, encoder), orientation);
        if (overlap) sink = writeBehind(std::move(sink), pool);
    }

    warnOfDepthLoss(options, info, deep, sink->bitDepth());
    // Sequences, and the videos of a range, know their length: a keep box past it is
    // refused before the first frame.
    if (choice.keep && (info.isSequence || clipFrames > 0))
        checkKeepFrames(*choice.keep, info.isSequence ? info.frameCount : clipFrames);
    RunReport report(options, info, choice, inputs, range.has_value(), info.isSequence ? info.frameCount : clipFrames);

    // A video written in the repaired view keeps its decoded pictures beside the frames, so
    // that the writer can pass the samples of untouched pixels through.
    const int32_t view = options.settings.debugMode;
    const bool repairedView = view < 1 || view > 3;
    reader.setKeepPictures(!sequence && repairedView);

    const std::unique_ptr<FrameFilter> host = makeFrameFilter(choice, options.settings, info.width, info.height);
    // A range starts reading at the first input frame its first frame needs.
    const int64_t firstIn = firstOut > 0 ? inputFramesOf(*host, choice, firstOut).first : 0;
    if (firstIn > 0) reader.seekToFrame(firstIn);
    std::unique_ptr<FrameSource> ahead;
    if (overlap) ahead = readAhead(reader, inFlight, pool, firstIn);
    FrameWindow window(ahead ? *ahead : static_cast<FrameSource&>(reader), pool, firstIn);
    if (!window.has(firstOut)) {
        if (firstOut == 0 || window.knownCount() <= 0) throw Error(options.input + " holds no frames");
        throw Error("--frames " + options.frames->text + " starts past the end: the clip has " +
                    std::to_string(window.knownCount()) + " frames");
    }
    NeighbourPlan plan(choice, options.settings, window);
    warnOfSlowSettings(options.settings, info.width, info.height, options.quiet);
    FrameSink* writer = sink.get();
    Progress progress(options.quiet, [writer] { return writer->framesWritten(); });
    RenderSummary summary;
    summary.sceneAware = bool(plan.scene);
    const bool repairView = options.settings.debugMode == int32_t(DebugView::None);
    // A whole run with the plain neighbours learns which frames they harm, to say so.
    std::unique_ptr<SceneHints> hints;
    if (!plan.scene && repairView && !range && options.gap <= kMostHintGap)
        hints = std::make_unique<SceneHints>(options.settings, options.gap, options.matchExposure,
                                             std::min(plan.threads, kHintThreads));
    Frame output;
    int64_t n = firstOut;
    for (; n <= lastOut && window.has(n); ++n) {
        throwIfInterrupted();
        const Frame& current = window.at(n);
        std::vector<const Frame*> sources{&current};
        bool flagged = false;
        int64_t changed = 0;
        if (n == 0 && !window.has(1)) {
            // A single frame has no neighbours: it passes through unchanged.
            copyFrame(output, current, threads.engine);
        } else {
            bool kept = false;
            sources = filterFrame(*host, window, n, output, plan, kept);
            output.picture = current.picture;
            changed = markChanges(output, current, threads.engine);
            flagged = kept && plan.scene->flagged(n);
            if (flagged) noteFrame(summary.flagged, n, photoName(current));
            if (hints) {
                window.has(n + plan.gap);  // the end, where it is that near
                const int64_t count = window.knownCount();
                noteHints(summary, hints->add(n, [&window](int64_t k) -> const Frame& { return window.at(k); },
                                              count > 0 ? count - 1 : INT64_MAX),
                          reader.files());
            }
        }
        summary.changedPixels += changed;
        if (report) {
            nlohmann::ordered_json fields = plan.reportFields(n, flagged);
            if (sources.size() >= 3) addWholeFields(fields, *host);
            report.add(n, sources, output, info.timeBase, sources.size() >= 3 ? host->detectedMask() : nullptr,
                       changed, fields);
        }
        if (repairView && changed * 2 > int64_t(current.width) * current.height)
            noteFrame(summary.mostlyRepaired, n, photoName(current));
        throwIfInterrupted();  // nothing is written after a signal
        sink->write(output);
        ++summary.frames;
        window.dropBefore(n + 1 - plan.keptBefore());  // the previous frames of n + 1 stay
        if (range && lastOut != INT64_MAX) {
            progress.update(n + 1 - firstOut, range->count());
        } else {
            // The exact count once the end is reached, the container's estimate before.
            const int64_t total = window.knownCount() > 0 ? window.knownCount() : info.frameCount;
            progress.update(n + 1 - firstOut, total > n + 1 || window.knownCount() > 0 ? total - firstOut : -1);
        }
    }
    if (range && lastOut != INT64_MAX && n <= lastOut)
        throw Error("--frames " + options.frames->text + " ends past the end: the clip has " +
                    std::to_string(window.knownCount()) + " frames, 0 to " + std::to_string(window.knownCount() - 1));
    if (hints && n > 0) noteHints(summary, hints->finish(n - 1), reader.files());
    throwIfInterrupted();
    // A range that ends before the clip does: the audio from the next frame on is the next range's.
    if (range && n <= INT64_MAX - 1 && n > lastOut && window.has(n)) sink->endBefore(window.at(n).pts);
    progress.draining(sequence ? "writing the last images" : "finishing the encode");
    sink->finish();
    throwIfInterrupted();
    // A video's length is known only now (a range's where the index or its end told it).
    if (choice.keep)
        checkKeepFrames(*choice.keep, range ? (clipFrames > 0 ? clipFrames : window.knownCount()) : summary.frames);
    if (report) report.file->finish(secondsSince(start));
    if (sequence) sequence->commit(sequenceWriter->first(), sequenceWriter->count());
    else file->commit();
    if (report) report.file->commit();
    progress.finish();
    summary.seconds = secondsSince(start);
    summary.depth = sink->bitDepth();
    return summary;
}

RenderSummary renderPreview(const Options& options) {
    const auto start = Clock::now();
    if (!isSingleImageName(options.preview))
        throw UsageError("the preview must be a still image FFmpeg writes (.png, .jpg, .tif, .bmp ...), not " +
                         options.preview);
    const ThreadPlan threads = planThreads(options.threads);
    std::unique_ptr<MediaReader> reader = openReader(options, threads);
    const ClipInfo info = reader->info();
    const size_t panels = options.allViews ? 4 : 1;
    // Checked before any frame is filtered: the sheet of all four views is four frames wide.
    const int64_t sheetWidth = ViewSheet::sheetWidth(info.width, panels);
    const int64_t sheetHeight = ViewSheet::sheetHeight(info.width, info.height, panels);
    if (!isImageSizeWritable(sheetWidth, sheetHeight)) {
        const std::string size = std::to_string(sheetWidth) + "x" + std::to_string(sheetHeight);
        throw Error(options.allViews ? "the four views side by side (" + size +
                                           ") are too large for one image; preview one --view at a time"
                                     : "frames of " + size + " are too large for one image");
    }
    const FilterChoice choice = chooseFilter(options, info.width, info.height);
    if (choice.keep && info.isSequence) checkKeepFrames(*choice.keep, info.frameCount);
    const std::vector<std::string> inputs = filesTheRunReads(options, reader->files());
    OutputFile file(options.preview, options.overwrite, inputs);
    RunReport report(options, info, choice, inputs);

    // Without --frame, the middle of the clip (as far as its length is known up front).
    const int64_t exactCount = reader->exactFrameCount();
    const int64_t n = options.frame ? frameNumberOf(*options.frame, *reader)
                                    : std::max<int64_t>(exactCount > 0 ? exactCount : info.frameCount, 1) / 2;
    // The frames before the target its neighbours (and with --max-marked their choice) read.
    const int64_t readBefore = choice.maxMarked ? choiceReach(choice.gap).before : choice.gap;
    FramePool pool(size_t(2 * readBefore + 2));
    // The frame is reached as a range's first frame is: from the first input frame it needs.
    const std::unique_ptr<FrameFilter> probe = makeFrameFilter(choice, options.settings, info.width, info.height);
    auto enter = [&](int64_t frame) {
        const int64_t first = inputFramesOf(*probe, choice, frame).first;
        reader->seekToFrame(first);
        return std::make_unique<FrameWindow>(*reader, pool, first);
    };
    auto window = enter(n);
    int64_t target = n;
    if (!window->has(n)) {
        const int64_t count = window->knownCount();
        if (count <= 0) throw Error(options.input + " holds no frames");
        if (options.frame)
            throw Error("--frame " + options.frame->text + " is past the end: the clip has " +
                        std::to_string(clipLength(options, threads)) + " frames, counted from 0");
        // The container overstated the clip's length and the skip passed the frames the
        // middle needs: read the clip again up to its real middle.
        target = count / 2;
        window.reset();
        reader = openReader(options, threads);
        window = enter(target);
        if (!window->has(target)) throw Error(options.input + " changed while it was read");
    }
    const bool single = target == 0 && !window->has(1);

    std::vector<int32_t> views;
    if (options.allViews) views = {0, 1, 2, 3};
    else views = {options.settings.debugMode};

    const Frame& current = window->at(target);
    warnOfSlowSettings(options.settings, info.width, info.height, options.quiet);
    ViewSheet sheet(current.width, current.height, views.size());
    RenderSummary summary;
    bool repairCounted = false;
    Frame output;
    // Each view, and the repaired frame for its count where no view shows it.
    for (size_t v = 0; v <= views.size(); ++v) {
        throwIfInterrupted();
        const bool shown = v < views.size();
        if (!shown && (repairCounted || single)) break;
        FilterSettings settings = options.settings;
        settings.debugMode = shown ? views[v] : int32_t(DebugView::None);
        const std::unique_ptr<FrameFilter> host =
            single ? nullptr : makeFrameFilter(choice, settings, info.width, info.height);
        NeighbourPlan plan(choice, settings, *window);
        std::vector<const Frame*> sources{&current};
        bool kept = false;
        if (single) output = current;
        else sources = filterFrame(*host, *window, target, output, plan, kept);
        const bool flagged = kept && plan.scene->flagged(target);
        if (flagged && v == 0) noteFrame(summary.flagged, target, photoName(current));
        if (settings.debugMode == int32_t(DebugView::None)) {
            summary.changedPixels = countChangedPixels(output, current, threads.engine);
            repairCounted = true;
            if (report) {
                nlohmann::ordered_json fields = plan.reportFields(target, flagged);
                if (sources.size() >= 3) addWholeFields(fields, *host);
                report.add(target, sources, output, info.timeBase,
                           sources.size() >= 3 ? host->detectedMask() : nullptr, summary.changedPixels, fields);
            }
        }
        if (shown) sheet.place(v, output, viewCaption(views[v]));
        if (v == 0 && !single) {
            std::vector<uint8_t> keepRegion;
            // Grown objects and several pairs are counted from the run's own detection.
            const uint8_t* detected = sources.size() >= 3 ? host->detectedMask() : nullptr;
            summary.detectedPixels =
                sources.size() < 3 ? 0
                : detected ? countSetPixels(detected, current.width, current.height)
                           : countDetectedPixels(options.settings, sources,
                                                 choice.frameOptions(target, current.width, current.height, keepRegion),
                                                 threads.engine);
        }
    }
    // A single frame with a view shown: the report's frame is the frame itself.
    if (report && !repairCounted) report.add(target, {&current}, current, info.timeBase, nullptr, 0);
    throwIfInterrupted();
    writeImage(sheet.image(), file.tempPath(), options.preview, options.jpegQuality);
    if (report) report.file->finish(secondsSince(start));
    throwIfInterrupted();
    file.commit();
    if (report) report.file->commit();
    summary.frames = 1;
    summary.frame = target;
    summary.photo = photoName(current);
    summary.seconds = secondsSince(start);
    return summary;
}

}  // namespace zelquin::cli
