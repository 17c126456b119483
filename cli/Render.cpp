#include "Render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FilterHost.h"
#include "Decoder.h"
#include "ImageWriter.h"
#include "InputNames.h"
#include "Output.h"
#include "SlowSettings.h"
#include "VideoWriter.h"

namespace zelquin::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Threads that encode the images of a sequence output: one per four cores, up to three
// (where writing stops being the slower half).
int imageWriterCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores / 4, 1u, 3u));
}

// Thrown when SIGINT/SIGTERM asked the run to stop; the outputs' temporaries are removed
// while the stack unwinds.
void checkInterrupt() {
    if (interruptRequested()) throw Error("interrupted; no output was written");
}

// The decoded frames around the current one. Frames are decoded as requests reach them and
// dropped once no later output frame can ask for them, so memory does not grow with the clip.
class FrameWindow {
public:
    explicit FrameWindow(MediaReader& reader) : reader_(reader) {}

    // Passes over frames without keeping them; only before the first has().
    void skip(int64_t count) { first_ += reader_.skip(count); }

    // Decodes up to frame k; false when the clip ends before it.
    bool has(int64_t k) {
        while (!ended_ && first_ + int64_t(frames_.size()) <= k) {
            std::unique_ptr<Frame> frame;
            if (!spare_.empty()) {
                frame = std::move(spare_.back());
                spare_.pop_back();
            } else {
                frame = std::make_unique<Frame>();
            }
            checkInterrupt();
            if (reader_.read(*frame)) {
                frames_.push_back(std::move(frame));
            } else {
                ended_ = true;
                spare_.push_back(std::move(frame));
            }
        }
        return k >= first_ && k < first_ + int64_t(frames_.size());
    }

    // Frame k clamped to the clip, as the host delivers it: before the start the first
    // frame, past the end the last one.
    const Frame& at(int64_t k) {
        k = std::max<int64_t>(k, 0);
        if (!has(k)) k = first_ + int64_t(frames_.size()) - 1;
        if (frames_.empty() || k < first_) throw Error("internal error: frame " + std::to_string(k) + " is no longer held");
        return *frames_[size_t(k - first_)];
    }

    // Releases the frames before k (keeping at least the newest one).
    void dropBefore(int64_t k) {
        while (frames_.size() > 1 && first_ < k) {
            spare_.push_back(std::move(frames_.front()));
            frames_.pop_front();
            ++first_;
        }
    }

    // The number of frames in the clip once its end was reached, else -1.
    int64_t knownCount() const { return ended_ ? first_ + int64_t(frames_.size()) : -1; }

private:
    MediaReader& reader_;
    std::deque<std::unique_ptr<Frame>> frames_;
    std::vector<std::unique_ptr<Frame>> spare_;
    int64_t first_ = 0;  // number of frames_.front()
    bool ended_ = false;
};

std::string clockText(double seconds) {
    const long total = long(seconds + 0.5);
    char text[32];
    if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// One status line on stderr, redrawn a few times a second, when stderr is a terminal.
class Progress {
public:
    explicit Progress(bool quiet) : enabled_(!quiet && ::isatty(STDERR_FILENO)), start_(Clock::now()) {}
    ~Progress() { finish(); }

    void update(int64_t done, int64_t total) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (printed_ && done != total && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double fps = elapsed > 0 ? double(done) / elapsed : 0.0;
        char line[160];
        if (total >= done && total > 0 && fps > 0) {
            std::snprintf(line, sizeof line, "\rframe %lld of %lld  %.1f fps  %s left   ", (long long)done,
                          (long long)total, fps, clockText(double(total - done) / fps).c_str());
        } else {
            std::snprintf(line, sizeof line, "\rframe %lld  %.1f fps   ", (long long)done, fps);
        }
        std::fputs(line, stderr);
        printed_ = true;
    }

    void finish() {
        if (printed_) std::fputc('\n', stderr);
        printed_ = false;
    }

private:
    bool enabled_;
    bool printed_ = false;
    Clock::time_point start_;
    Clock::time_point last_;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes frames as numbered images into an OutputSequence's temporary folder, on worker
// threads: an image encoder uses one core, so writing frame n overlaps filtering frame n + 1.
// (Video encoders run threads of their own, and sharing the cores with them slows the
// filter's row loops more than it gains: they are fed directly.) Frames waiting and frames
// being written together never outnumber the workers, so memory stays flat.
class SequenceWriter final : public FrameSink {
public:
    SequenceWriter(OutputSequence& sequence, int workers) : sequence_(sequence) {
        for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    }

    ~SequenceWriter() override {
        {
            std::lock_guard lock(mutex_);
            queue_.clear();  // a failed run drops what still waits
        }
        stop();
    }

    void write(const Frame& frame) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() + busy_ < workers_.size() || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        queue_.emplace_back(count_++, frame);
        changed_.notify_all();
    }

    void finish() override {
        stop();
        if (failure_) std::rethrow_exception(failure_);
    }

    int64_t count() const { return count_; }

private:
    void work() {
        for (;;) {
            std::pair<int64_t, Frame> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !queue_.empty() || ending_ || failure_; });
                if (queue_.empty() || failure_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
                ++busy_;
            }
            std::exception_ptr failure;
            try {
                writeImage(job.second, sequence_.framePath(job.first), sequence_.finalPath(job.first));
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            --busy_;
            if (failure && !failure_) failure_ = failure;
            changed_.notify_all();
            if (failure_) return;
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            changed_.notify_all();
        }
        for (auto& worker : workers_)
            if (worker.joinable()) worker.join();
    }

    OutputSequence& sequence_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<int64_t, Frame>> queue_;
    size_t busy_ = 0;  // frames being written: with queue_, never more than the workers
    int64_t count_ = 0;
    bool ending_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;  // last: they start once everything above exists
};

// Output frame n from the frames the filter asks for.
void filterFrame(FilterHost& host, FrameWindow& window, int64_t n, Frame& output) {
    const Frame& current = window.at(n);
    std::vector<const Frame*> sources;
    for (const int64_t k : host.requests(n, window.knownCount())) sources.push_back(&window.at(k));
    if (sources.empty()) sources.push_back(&current);
    output.resize(current.width, current.height);
    host.run(output, sources, n);
    output.pts = current.pts;
}

}  // namespace

RenderSummary renderClip(const Options& options) {
    const auto start = Clock::now();
    if (isSingleImageName(options.output) && !isSequencePattern(options.output))
        throw UsageError("a clip goes to a video or an image sequence (a pattern such as out_%04d.png, or a "
                         "folder); --preview writes one image");
    MediaReader reader(options.input, options.sequenceFps);
    reader.setInterruptCheck(interruptRequested);
    const ClipInfo& info = reader.info();

    // The input folder counts as input too: a sequence is not written into it.
    std::vector<std::string> inputs = reader.files();
    inputs.push_back(options.input);

    std::unique_ptr<OutputFile> file;
    std::unique_ptr<OutputSequence> sequence;
    std::unique_ptr<FrameSink> sink;
    SequenceWriter* sequenceWriter = nullptr;
    if (isSequenceOutput(options.output)) {
        sequence = std::make_unique<OutputSequence>(options.output, options.overwrite, inputs);
        auto writer = std::make_unique<SequenceWriter>(*sequence, imageWriterCount());
        sequenceWriter = writer.get();
        sink = std::move(writer);
    } else {
        file = std::make_unique<OutputFile>(options.output, options.overwrite, inputs);
        sink = openVideoWriter(file->tempPath(), file->target(), info, options.encoder);
    }

    FrameWindow window(reader);
    if (!window.has(0)) throw Error(options.input + " holds no frames");
    FilterHost host(options.settings, info.width, info.height);
    warnOfSlowSettings(options.settings, info.width, info.height, options.quiet);
    Progress progress(options.quiet);
    RenderSummary summary;
    Frame output;
    for (int64_t n = 0; window.has(n); ++n) {
        checkInterrupt();
        const Frame& current = window.at(n);
        if (n == 0 && !window.has(1)) {
            // A single frame has no neighbours: it passes through unchanged.
            output = current;
        } else {
            filterFrame(host, window, n, output);
            summary.changedPixels += countChangedPixels(output, current);
        }
        checkInterrupt();  // nothing is written after a signal
        sink->write(output);
        ++summary.frames;
        window.dropBefore(n);  // frame n stays: it is the previous frame of n + 1
        // The exact count once the end is reached, the container's estimate before.
        const int64_t total = window.knownCount() > 0 ? window.knownCount() : info.frameCount;
        progress.update(n + 1, total > n + 1 || window.knownCount() > 0 ? total : -1);
    }
    checkInterrupt();
    sink->finish();
    checkInterrupt();
    if (sequence) sequence->commit(sequenceWriter->count());
    else file->commit();
    progress.finish();
    summary.seconds = secondsSince(start);
    return summary;
}

RenderSummary renderPreview(const Options& options) {
    const auto start = Clock::now();
    if (!isImageName(options.preview))
        throw UsageError("the preview must be a .png, .tif or .jpg image, not " + options.preview);
    auto reader = std::make_unique<MediaReader>(options.input, options.sequenceFps);
    reader->setInterruptCheck(interruptRequested);
    const ClipInfo info = reader->info();
    // Checked before any frame is filtered: the sheet of all four views is four frames wide.
    const int64_t sheetWidth = int64_t(info.width) * (options.allViews ? 4 : 1);
    if (!isImageSizeWritable(sheetWidth, info.height)) {
        const std::string size = std::to_string(sheetWidth) + "x" + std::to_string(info.height);
        throw Error(options.allViews ? "the four views side by side (" + size +
                                           ") are too large for one image; preview one --view at a time"
                                     : "frames of " + size + " are too large for one image");
    }
    OutputFile file(options.preview, options.overwrite, reader->files());

    // Without --frame, the middle of the clip (as far as its length is known up front).
    const int64_t n = options.frame ? *options.frame : std::max<int64_t>(info.frameCount, 1) / 2;
    auto window = std::make_unique<FrameWindow>(*reader);
    window->skip(std::max<int64_t>(n - 1, 0));
    int64_t target = n;
    if (!window->has(n)) {
        const int64_t count = window->knownCount();
        if (count <= 0) throw Error(options.input + " holds no frames");
        if (options.frame)
            throw Error("--frame " + std::to_string(n) + " is past the end: the clip has " + std::to_string(count) +
                        " frames, counted from 0");
        // The container overstated the clip's length and the skip passed the frames the
        // middle needs: read the clip again up to its real middle.
        target = count / 2;
        window.reset();
        reader = std::make_unique<MediaReader>(options.input, options.sequenceFps);
        reader->setInterruptCheck(interruptRequested);
        window = std::make_unique<FrameWindow>(*reader);
        window->skip(std::max<int64_t>(target - 1, 0));
        if (!window->has(target)) throw Error(options.input + " changed while it was read");
    }
    const bool single = target == 0 && !window->has(1);

    std::vector<int32_t> views;
    if (options.allViews) views = {0, 1, 2, 3};
    else views = {options.settings.debugMode};

    const Frame& current = window->at(target);
    warnOfSlowSettings(options.settings, info.width, info.height, options.quiet);
    Frame sheet;
    sheet.resize(int32_t(int64_t(current.width) * int64_t(views.size())), current.height);
    RenderSummary summary;
    Frame output;
    for (size_t v = 0; v < views.size(); ++v) {
        checkInterrupt();
        FilterSettings settings = options.settings;
        settings.debugMode = views[v];
        if (single) {
            output = current;
        } else {
            FilterHost host(settings, info.width, info.height);
            filterFrame(host, *window, target, output);
        }
        if (views[v] == int32_t(DebugView::None)) summary.changedPixels = countChangedPixels(output, current);
        for (int32_t y = 0; y < output.height; ++y) {
            std::copy_n(output.pixels.data() + y * output.pitch(), size_t(output.pitch()),
                        sheet.pixels.data() + y * sheet.pitch() + v * size_t(output.pitch()));
        }
    }
    checkInterrupt();
    writeImage(sheet, file.tempPath(), options.preview);
    checkInterrupt();
    file.commit();
    summary.frames = 1;
    summary.seconds = secondsSince(start);
    return summary;
}

}  // namespace zelquin::cli
