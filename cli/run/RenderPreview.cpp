#include "run/Render.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FilterSettings.h"
#include "filter/FramePipeline.h"
#include "filter/KeepBoxes.h"
#include "filter/Views.h"
#include "frames/FramePool.h"
#include "input/FrameWindow.h"
#include "input/InputNames.h"
#include "output/ImageWriter.h"
#include "output/Output.h"
#include "preview/ViewSheet.h"
#include "run/FilesRead.h"
#include "input/FramePosition.h"
#include "run/Requests.h"
#include "run/RunReader.h"
#include "run/RunReport.h"
#include "run/RunWarnings.h"
#include "run/Stopwatch.h"
#include "support/Signals.h"

namespace zelquin::cli {

RenderSummary renderPreview(const Options& options) {
    const Stopwatch clock;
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
    const FilterRequest request = filterRequestOf(options);
    const FilterSettings& base = request.settings;  // in the view --view names
    const FilterChoice choice = chooseFilter(request, info.width, info.height);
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
    const std::unique_ptr<FrameFilter> probe = makeFrameFilter(choice, base, info.width, info.height);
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

    std::vector<DebugView> views;
    if (options.allViews)
        for (const ViewName& name : kViewNames) views.push_back(name.view);
    else
        views = {options.view};

    const Frame& current = window->at(target);
    warnOfSlowSettings(base, info.width, info.height, options.quiet);
    ViewSheet sheet(current.width, current.height, views.size());
    RenderSummary summary;
    bool repairCounted = false;
    Frame output;
    // Each view, and the repaired frame for its count where no view shows it.
    for (size_t v = 0; v <= views.size(); ++v) {
        throwIfInterrupted();
        const bool shown = v < views.size();
        if (!shown && (repairCounted || single)) break;
        FilterSettings settings = base;
        settings.debugMode = debugModeOf(shown ? views[v] : DebugView::None);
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
            summary.changedPixels = countChangedPixels(output, current);
            repairCounted = true;
            if (report) {
                nlohmann::ordered_json fields = plan.reportFields(target, flagged);
                if (sources.size() >= 3) addWholeFields(fields, *host);
                report.add(target, sources, output, info.timeBase,
                           sources.size() >= 3 ? host->detectedMask() : nullptr, summary.changedPixels, fields);
            }
        }
        if (shown) sheet.place(v, output, std::string(viewName(views[v]).caption));
        if (v == 0 && !single) {
            std::vector<uint8_t> keepRegion;
            // Grown objects and several pairs are counted from the run's own detection.
            const uint8_t* detected = sources.size() >= 3 ? host->detectedMask() : nullptr;
            summary.detectedPixels =
                sources.size() < 3 ? 0
                : detected ? countSetPixels(detected, current.width, current.height)
                           : countDetectedPixels(base, sources,
                                                 choice.frameOptions(target, current.width, current.height, keepRegion),
                                                 threads.engine);
        }
    }
    // A single frame with a view shown: the report's frame is the frame itself.
    if (report && !repairCounted) report.add(target, {&current}, current, info.timeBase, nullptr, 0);
    throwIfInterrupted();
    writeImage(sheet.image(), file.tempPath(), options.preview, options.jpegQuality);
    if (report) report.file->finish(clock.seconds());
    throwIfInterrupted();
    file.commit();
    if (report) report.file->commit();
    summary.frames = 1;
    summary.frame = target;
    summary.photo = photoName(current);
    summary.seconds = clock.seconds();
    return summary;
}

}  // namespace zelquin::cli
