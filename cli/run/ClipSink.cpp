#include "run/ClipSink.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "input/InputNames.h"
#include "output/ImageWriter.h"
#include "output/Orientation.h"
#include "output/VideoWriter.h"
#include "output/WriteBehind.h"
#include "run/PartMetadata.h"
#include "run/RunWarnings.h"

namespace zelquin::cli {

namespace {

ClipSink openSequenceSink(const Options& options, const RunPlan& plan, FramePool& pool) {
    const ClipInfo& info = plan.info();
    ClipSink out;
    SequenceSource source;
    if (info.isSequence) {
        source.photos = plan.reader->files();
        struct stat st{};
        const bool folder = ::stat(options.input.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (isSequencePattern(options.input) && !folder) source.inputPattern = options.input;
    }
    source.startNumber = options.startNumber.value_or(0);
    source.imageFormat = options.imageFormat;
    SequenceRange part;
    if (plan.range) part = {plan.range->first, plan.range->last == INT64_MAX ? -1 : plan.range->last, true};
    out.sequence = std::make_unique<OutputSequence>(options.output, options.overwrite, plan.inputs, source, part);
    if (!options.report.empty()) checkBesideSequence(*out.sequence, options.report, "--report");
    warnOfDroppedProfiles(plan.reader->files(), plan.headers, out.sequence->framePath(plan.firstOut));
    auto writer = std::make_unique<SequenceWriter>(*out.sequence, plan.overlap ? plan.inFlight : 0,
                                                   imageBitDepth(out.sequence->framePath(plan.firstOut), plan.deep),
                                                   options.jpegQuality, pool, plan.firstOut);
    out.sequenceWriter = writer.get();
    out.sink = std::move(writer);
    return out;
}

// The encoder's options: the command line's, at the run's depth and threads, with a range's
// description and the input's audio.
EncoderOptions encoderFor(const Options& options, const RunPlan& plan) {
    const ClipInfo& info = plan.info();
    EncoderOptions encoder = options.encoder;
    encoder.sourceDepth = plan.deep ? std::max(info.sourceDepth, options.depth) : 8;
    encoder.threads = plan.threads.explicitCount ? plan.threads.stage : 0;
    encoder.conversionThreads = plan.threads.stage;
    if (plan.range) encoder.metadata = partMetadata(options, *plan.reader, *plan.range, plan.clipFrames);
    // A video's audio goes with it, copied as it is: read a second time from the file, which
    // a pipe or a device cannot give.
    if (info.audioStreams > 0) {
        struct stat st{};
        if (::stat(options.input.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            encoder.audioFrom = options.input;
            // Each range carries its own stretch of the audio, so that joined parts hold it once.
            encoder.audioFromFirstFrame = plan.firstOut > 0;
        } else
            std::fprintf(stderr, "zelquin: warning: the audio of %s is left out: it is not a regular file, and "
                         "a pipe or device gives its data once\n", options.input.c_str());
    }
    return encoder;
}

ClipSink openVideoSink(const Options& options, const RunPlan& plan, FramePool& pool) {
    const ClipInfo& info = plan.info();
    ClipSink out;
    out.file = std::make_unique<OutputFile>(options.output, options.overwrite, plan.inputs);
    const EncoderOptions encoder = encoderFor(options, plan);
    // Photos go into the video as viewers show them: turned by their EXIF orientation.
    const int orientation = info.isSequence ? exifOrientation(plan.reader->files().front()) : 1;
    ClipInfo shown = info;
    if (swapsSides(orientation)) std::swap(shown.width, shown.height);
    if (info.isSequence) warnOfLostProfile(plan.reader->files().front());
    // Behind the filter, a frame's buffer goes back to the run's pool once converted; a turned
    // frame is the turning sink's own.
    FramePool* handBack = plan.overlap && !turnsFrames(orientation) ? &pool : nullptr;
    out.sink = orientedSink(openVideoWriter(out.file->tempPath(), out.file->target(), shown, encoder, handBack),
                            orientation);
    if (plan.overlap) out.sink = writeBehind(std::move(out.sink), pool);
    return out;
}

}  // namespace

void ClipSink::commit() {
    if (sequence) sequence->commit(sequenceWriter->first(), sequenceWriter->count());
    else file->commit();
}

ClipSink openClipSink(const Options& options, const RunPlan& plan, FramePool& pool) {
    return plan.sequenceOut ? openSequenceSink(options, plan, pool) : openVideoSink(options, plan, pool);
}

}  // namespace zelquin::cli
