#include "run/Render.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FilterSettings.h"
#include "filter/FramePipeline.h"
#include "filter/KeepBoxes.h"
#include "filter/SceneHints.h"
#include "frames/FramePool.h"
#include "input/FrameWindow.h"
#include "input/ReadAhead.h"
#include "output/PassThrough.h"
#include "run/ClipSink.h"
#include "run/Progress.h"
#include "run/RunPlan.h"
#include "run/RunReport.h"
#include "run/RunWarnings.h"
#include "run/Stopwatch.h"
#include "support/Signals.h"

namespace zelquin::cli {

namespace {

// The stages of a clip's run once the plan and the sink are made: the reader (read ahead on
// a thread of its own), the window of decoded frames, the filter and its neighbour choice.
struct ClipStages {
    std::unique_ptr<FrameFilter> filter;
    std::unique_ptr<FrameSource> ahead;
    std::unique_ptr<FrameWindow> window;
    std::unique_ptr<NeighbourPlan> neighbours;
};

// Enters the clip at the first input frame the first output frame needs; refuses a clip
// without frames and a range that starts past its end.
ClipStages openStages(const Options& options, RunPlan& plan, FramePool& pool) {
    const ClipInfo& info = plan.info();
    ClipStages stages;
    stages.filter = makeFrameFilter(plan.choice, plan.settings, info.width, info.height);
    // A range starts reading at the first input frame its first frame needs.
    const int64_t firstIn = plan.firstOut > 0 ? inputFramesOf(*stages.filter, plan.choice, plan.firstOut).first : 0;
    MediaReader& reader = *plan.reader;
    if (firstIn > 0) reader.seekToFrame(firstIn);
    if (plan.overlap) stages.ahead = readAhead(reader, plan.inFlight, pool, firstIn);
    stages.window = std::make_unique<FrameWindow>(stages.ahead ? *stages.ahead : static_cast<FrameSource&>(reader),
                                                  pool, firstIn);
    FrameWindow& window = *stages.window;
    if (!window.has(plan.firstOut)) {
        if (plan.firstOut == 0 || window.knownCount() <= 0) throw Error(options.input + " holds no frames");
        throw Error("--frames " + options.frames->text + " starts past the end: the clip has " +
                    std::to_string(window.knownCount()) + " frames");
    }
    stages.neighbours = std::make_unique<NeighbourPlan>(plan.choice, plan.settings, window);
    return stages;
}

// Frees what filtering holds (the window's frames, the filter's buffers, the idle buffers)
// once the last frame is written, before the sink drains: an encoder holds its look-ahead
// of frames then, and the two peaks would add up. The read-ahead stays until the end (at
// the clip's end it holds no frame; after a range, its reader may be blocked in a read).
void releaseStages(ClipStages& stages, FramePool& pool) {
    stages.neighbours.reset();
    stages.window.reset();
    stages.filter.reset();
    pool.release();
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

// A whole run with the plain neighbours learns which frames they harm, to say so: null for
// other runs.
std::unique_ptr<SceneHints> hintsFor(const Options& options, const RunPlan& plan, const NeighbourPlan& neighbours) {
    if (neighbours.scene || options.view != DebugView::None || plan.range || options.gap > kMostHintGap) return nullptr;
    return std::make_unique<SceneHints>(plan.settings, options.gap, options.matchExposure,
                                        std::min(neighbours.threads, kHintThreads));
}

// The progress after output frame n: of the range, or of the clip's exact count once its end
// is reached (the container's estimate before).
void showProgress(Progress& progress, const RunPlan& plan, const FrameWindow& window, int64_t n) {
    if (plan.range && plan.lastOut != INT64_MAX) {
        progress.update(n + 1 - plan.firstOut, plan.range->count());
        return;
    }
    const int64_t total = window.knownCount() > 0 ? window.knownCount() : plan.info().frameCount;
    progress.update(n + 1 - plan.firstOut, total > n + 1 || window.knownCount() > 0 ? total - plan.firstOut : -1);
}

// Runs the output frames from the plan's first to its last (or the clip's end) through the
// filter into the sink; returns the number after the last frame written.
int64_t runFrames(const Options& options, const RunPlan& plan, ClipStages& stages, SceneHints* hints,
                  FrameSink& sink, RunReport& report, Progress& progress, RenderSummary& summary) {
    const ClipInfo& info = plan.info();
    FrameWindow& window = *stages.window;
    FrameFilter& host = *stages.filter;
    NeighbourPlan& neighbours = *stages.neighbours;
    const bool repairView = options.view == DebugView::None;
    Frame output;
    int64_t n = plan.firstOut;
    for (; n <= plan.lastOut && window.has(n); ++n) {
        throwIfInterrupted();
        const Frame& current = window.at(n);
        std::vector<const Frame*> sources{&current};
        bool flagged = false;
        int64_t changed = 0;
        if (n == 0 && !window.has(1)) {
            // A single frame has no neighbours: it passes through unchanged.
            copyFrame(output, current, host.rowEngine());
        } else {
            bool kept = false;
            sources = filterFrame(host, window, n, output, neighbours, kept);
            output.picture = current.picture;
            changed = markChanges(output, current, host.rowEngine());
            host.rest();  // its next run comes after this frame's write and the next frame's read
            neighbours.rest();
            flagged = kept && neighbours.scene->flagged(n);
            if (flagged) noteFrame(summary.flagged, n, photoName(current));
            if (hints) {
                window.has(n + neighbours.gap);  // the end, where it is that near
                const int64_t count = window.knownCount();
                noteHints(summary, hints->add(n, [&window](int64_t k) -> const Frame& { return window.at(k); },
                                              count > 0 ? count - 1 : INT64_MAX),
                          plan.reader->files());
            }
        }
        window.dropPicture(n);  // the output frame holds it now
        summary.changedPixels += changed;
        if (report) {
            nlohmann::ordered_json fields = neighbours.reportFields(n, flagged);
            if (sources.size() >= 3) addWholeFields(fields, host);
            report.add(n, sources, output, info.timeBase, sources.size() >= 3 ? host.detectedMask() : nullptr,
                       changed, fields);
        }
        if (repairView && changed * 2 > int64_t(current.width) * current.height)
            noteFrame(summary.mostlyRepaired, n, photoName(current));
        throwIfInterrupted();  // nothing is written after a signal
        sink.write(output);
        ++summary.frames;
        window.dropBefore(n + 1 - neighbours.keptBefore());  // the previous frames of n + 1 stay
        showProgress(progress, plan, window, n);
    }
    return n;
}

}  // namespace

RenderSummary renderClip(const Options& options) {
    const Stopwatch clock;
    RunPlan plan = planRun(options);
    const ClipInfo& info = plan.info();
    // Idle buffers of every stage: the window's, the output's, those read ahead and those
    // written behind. It outlives the stages, whose threads hand buffers back.
    FramePool pool(size_t(2 * plan.choice.gap + 2 * plan.inFlight + 4));
    ClipSink out = openClipSink(options, plan, pool);
    warnOfDepthLoss(options, info, plan.deep, out.sink->bitDepth());
    RunReport report(options, info, plan.choice, plan.inputs, plan.range.has_value(),
                     info.isSequence ? info.frameCount : plan.clipFrames);

    // A video written in the repaired view keeps its decoded pictures beside the frames, so
    // that the writer can pass the samples of untouched pixels through.
    plan.reader->setKeepPictures(!out.sequence && options.view == DebugView::None);

    ClipStages stages = openStages(options, plan, pool);
    warnOfSlowSettings(plan.settings, info.width, info.height, options.quiet);
    FrameSink* writer = out.sink.get();
    Progress progress(options.quiet, [writer] { return writer->framesWritten(); });
    RenderSummary summary;
    summary.sceneAware = bool(stages.neighbours->scene);
    const std::unique_ptr<SceneHints> hints = hintsFor(options, plan, *stages.neighbours);
    const int64_t end = runFrames(options, plan, stages, hints.get(), *out.sink, report, progress, summary);
    const FrameWindow& window = *stages.window;
    if (plan.range && plan.lastOut != INT64_MAX && end <= plan.lastOut)
        throw Error("--frames " + options.frames->text + " ends past the end: the clip has " +
                    std::to_string(window.knownCount()) + " frames, 0 to " + std::to_string(window.knownCount() - 1));
    if (hints && end > 0) noteHints(summary, hints->finish(end - 1), plan.reader->files());
    throwIfInterrupted();
    // A range that ends before the clip does: the audio from the next frame on is the next range's.
    if (plan.range && end <= INT64_MAX - 1 && end > plan.lastOut && stages.window->has(end))
        out.sink->endBefore(stages.window->at(end).pts);
    const int64_t knownCount = window.knownCount();
    releaseStages(stages, pool);
    progress.draining(out.sequence ? "writing the last images" : "finishing the encode");
    out.sink->finish();
    throwIfInterrupted();
    // A video's length is known only now (a range's where the index or its end told it).
    if (plan.choice.keep)
        checkKeepFrames(*plan.choice.keep,
                        plan.range ? (plan.clipFrames > 0 ? plan.clipFrames : knownCount) : summary.frames);
    if (report) report.file->finish(clock.seconds());
    out.commit();
    if (report) report.file->commit();
    progress.finish();
    summary.seconds = clock.seconds();
    summary.depth = out.sink->bitDepth();
    return summary;
}

}  // namespace zelquin::cli
