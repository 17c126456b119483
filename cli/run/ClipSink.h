#pragma once

// Where a clip's run writes: numbered images into a folder (written beside the filter), or
// a video file (encoded behind it), each made under a temporary name and committed at the end.

#include <memory>

#include "frames/Frame.h"
#include "frames/FramePool.h"
#include "output/Output.h"
#include "output/SequenceWriter.h"
#include "run/Options.h"
#include "run/RunPlan.h"

namespace zelquin::cli {

struct ClipSink {
    std::unique_ptr<OutputFile> file;          // a video
    std::unique_ptr<OutputSequence> sequence;  // numbered images
    std::unique_ptr<FrameSink> sink;
    SequenceWriter* sequenceWriter = nullptr;  // the sink, for numbered images

    // Gives the written output its final name.
    void commit();
};

// The sink the options name; the frames' buffers come from and go back to `pool`.
ClipSink openClipSink(const Options& options, const RunPlan& plan, FramePool& pool);

}  // namespace zelquin::cli
