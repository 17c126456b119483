#include "run/RunPlan.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "filter/KeepBoxes.h"
#include "SceneChoice.h"
#include "filter/Views.h"
#include "input/InputNames.h"
#include "output/ImageWriter.h"
#include "output/Output.h"
#include "run/FilesRead.h"
#include "input/FramePosition.h"
#include "run/Requests.h"
#include "run/RunReader.h"
#include "support/MemoryLimit.h"
#include "support/Signals.h"

namespace zelquin::cli {

namespace {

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

}  // namespace

int framesInFlight(const Options& options, int threads, const ClipInfo& info, const FilterChoice& choice, bool deep,
                   bool sequenceOut) {
    const bool keptPicture = !info.isSequence && !sequenceOut && options.view == DebugView::None;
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

RunPlan planRun(const Options& options) {
    if (isSingleImageName(options.output) && !isSequencePattern(options.output))
        throw UsageError("a clip goes to a video or an image sequence (a pattern such as out_%04d.png, or a "
                         "folder); --preview writes one image");
    RunPlan plan;
    // One thread runs every stage in turn; more run decoding, filtering and encoding at once.
    plan.threads = planThreads(options.threads);
    plan.overlap = plan.threads.stage > 1;
    plan.reader = openReader(options, plan.threads);
    MediaReader& reader = *plan.reader;
    const ClipInfo& info = reader.info();
    // A range is checked against the clip before any output exists.
    if (options.frames) {
        plan.clipFrames = reader.exactFrameCount();
        plan.range = resolveFrameRange(*options.frames, reader, plan.clipFrames);
        plan.firstOut = plan.range->first;
        plan.lastOut = plan.range->last;
    }
    // A photo that does not fit the clip is found before the first frame, from the headers.
    if (info.isSequence) {
        plan.headers = readPhotoHeaders(reader.files(), plan.threads.stage, interruptRequested);
        checkPhotoSizes(reader.files(), plan.headers, info.width, info.height);
    }
    // Deep inputs stay deep unless --depth 8 asks otherwise; --depth 16 deepens 8-bit ones.
    plan.deep = options.depth == 16 || (options.depth == 0 && info.sourceDepth > 8);
    reader.setDeep(plan.deep);
    const FilterRequest request = filterRequestOf(options);
    plan.settings = request.settings;
    plan.choice = chooseFilter(request, info.width, info.height);
    plan.sequenceOut = isSequenceOutput(options.output);
    plan.inFlight = framesInFlight(options, plan.threads.stage, info, plan.choice, plan.deep, plan.sequenceOut);
    plan.inputs = filesTheRunReads(options, reader.files());
    // Sequences, and the videos of a range, know their length: a keep box past it is
    // refused before the first frame.
    if (plan.choice.keep && (info.isSequence || plan.clipFrames > 0))
        checkKeepFrames(*plan.choice.keep, info.isSequence ? info.frameCount : plan.clipFrames);
    return plan;
}

}  // namespace zelquin::cli
