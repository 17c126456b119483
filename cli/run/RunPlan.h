#pragma once

// A clip's run decided before any output exists: the reader, the range, the photos' headers,
// the depth, the filter's choice, the memory bound and the files the run reads; every
// refusal the options and the clip's headers allow is made here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filter/FrameFilter.h"
#include "input/ClipInfo.h"
#include "input/FrameInterval.h"
#include "input/MediaReader.h"
#include "input/PhotoHeaders.h"
#include "run/Options.h"
#include "support/Threads.h"

namespace zelquin::cli {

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
                   bool sequenceOut);

struct RunPlan {
    ThreadPlan threads;
    bool overlap = false;  // decoding, filtering and encoding run at once (more than one thread)
    std::unique_ptr<MediaReader> reader;
    std::optional<FrameInterval> range;  // --frames, checked against the clip
    int64_t clipFrames = -1;  // the clip's exact length, where a range asked for it
    int64_t firstOut = 0;     // the first output frame
    int64_t lastOut = INT64_MAX;  // the last one, INT64_MAX for the clip's end
    std::vector<PhotoHeader> headers;  // a photo sequence's headers
    bool deep = false;        // frames of 16-bit samples
    FilterSettings settings;  // the filter's, in the view --view names
    FilterChoice choice;
    int inFlight = 1;         // frames a stage may hold on threads of its own
    bool sequenceOut = false;  // the output is numbered images
    std::vector<std::string> inputs;  // every file the run reads

    const ClipInfo& info() const { return reader->info(); }
};

// Opens the clip and checks the run: a single image named as the output, a range outside
// the clip, photos that do not fit it, --keep boxes past its known end (UsageError, Error).
RunPlan planRun(const Options& options);

}  // namespace zelquin::cli
