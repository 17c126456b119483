#pragma once

#include <cstdint>

#include "EngineLevel.h"
#include "FilterSettings.h"
#include "FrameQuantities.h"

namespace zelquin {

// A rough count of the work one frame costs, in pixel reads per frame pixel, from the
// frame's quantities and the code path the frame takes. For telling a user up front that
// settings will be slow, never for deciding an output byte. It assumes footage as a
// time-lapse gives it: a few pixels in a hundred changed from the previous frame, most of
// them found again next to their place, a few in a thousand transient.
struct FrameWorkEstimate {
    double perPixel = 0;        // the whole frame
    double searchPerPixel = 0;  // the colour search of the changed pixels
    double marginPerPixel = 0;  // the distance to the detected pixels (repair and outline)
    int64_t searchWindow = 0;   // pixels in one colour search window, clamped to the frame
    int64_t marginWindow = 0;   // pixels in one margin window of the reference, clamped
    EngineLevel level = EngineLevel::Reference;  // the path the frame takes
};

// `requested` as processFrame would be given it (configuredEngineLevel()); the estimate
// lowers it where the CPU or the frame's quantities need the reference, as the dispatch
// does.
FrameWorkEstimate estimateFrameWork(const FrameQuantities& q, int32_t width, int32_t height,
                                    EngineLevel requested);

// The work of a frame with these settings over that of the default settings, both on the
// path each would take at the requested level, for a frame of that size.
double relativeFrameWork(const FilterSettings& settings, int32_t width, int32_t height,
                         EngineLevel requested);

}  // namespace zelquin
