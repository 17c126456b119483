#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/Options.h"

namespace zelquin::cli {

// Frame numbers the run names at its end: the first kShown of them, and how many in all.
struct FrameList {
    static constexpr size_t kShown = 10;
    std::vector<int64_t> frames;
    std::vector<std::string> photos;  // beside frames: the photo of each (empty for a video)
    int64_t count = 0;
};

struct RenderSummary {
    int64_t frames = 0;
    int64_t changedPixels = 0;  // pixels whose colour the output changed against the input
    int64_t detectedPixels = 0;  // preview: the pixels the detection marked (after a region)
    int64_t frame = -1;          // preview: the frame shown
    std::string photo;           // preview: the photo of the frame shown (empty for a video)
    double seconds = 0.0;
    int depth = 8;  // bits a sample of what was written
    bool sceneAware = false;  // --max-marked chose the neighbours
    FrameList flagged;        // --max-marked: frames flagged and written unchanged
    FrameList mostlyRepaired;  // frames with more than half their pixels repaired
    // Without --max-marked (a whole run in the repaired view): frames that look like a flash,
    // frames repaired from one, and frames repaired from across a cut.
    FrameList flashLike;
    FrameList nextToFlash;
    FrameList acrossCut;
};

// Filters the whole input clip into the output (video or image sequence), streaming:
// only the frames the filter asks for, plus the output frame, are held at any time.
RenderSummary renderClip(const Options& options);

// Renders one frame in the chosen view (or all four side by side) into a still image.
RenderSummary renderPreview(const Options& options);

}  // namespace zelquin::cli
