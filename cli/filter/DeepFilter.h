#pragma once

// The filter at full depth, beyond what the plug-in takes: the frames the plug-in asks for
// (current, previous, next) through the engine's 16-bit entry, with the plug-in's settings.

#include <vector>

#include "Engine.h"
#include "FilterSettings.h"
#include "FrameOptions.h"
#include "frames/Frame.h"

namespace zelquin::cli {

// Output frame from deep sources in the plug-in's request order (current, previous, next):
// output receives sources[0] and is repaired in place; with fewer than three sources it
// stays the current frame, as the plug-in leaves it. options: the region beyond the plug-in
// (--protect, --only), as processDeepFrame takes it. Runs on the run's engine.
void runDeepFrame(Engine& engine, const FilterSettings& settings, Frame& output, const std::vector<const Frame*>& sources,
                  const FrameOptions& options = {});

}  // namespace zelquin::cli
