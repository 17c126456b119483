#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/Options.h"
#include "run/RenderSummary.h"

namespace zelquin::cli {

// Filters the whole input clip into the output (video or image sequence), streaming:
// only the frames the filter asks for, plus the output frame, are held at any time.
RenderSummary renderClip(const Options& options);

// Renders one frame in the chosen view (or all four side by side) into a still image.
RenderSummary renderPreview(const Options& options);

}  // namespace zelquin::cli
