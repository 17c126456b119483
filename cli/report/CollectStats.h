#pragma once

// The one place that turns a filtered frame into its FrameStats: the detected pixels (as
// the detected view paints them, with the run's region and --keep boxes), their objects,
// and the pixels the output changed.

#include <cstdint>
#include <vector>

#include "FilterSettings.h"
#include "filter/FrameFilter.h"
#include "report/FrameStats.h"
#include "report/ObjectLabels.h"

namespace zelquin::cli {

class StatsCollector {
public:
    // objects: label the detected pixels into objects (else only counted).
    StatsCollector(const FilterSettings& settings, const FilterChoice& choice, bool objects);

    // Output frame n at `time` seconds: sources as the filter took them (the current frame
    // first; fewer than three when the clip has no neighbours), output as written, and the
    // detection the filter's run handed (null: detected here again) and the pixels it
    // changed (-1: counted here).
    FrameStats collect(int64_t n, double time, const std::vector<const Frame*>& sources, const Frame& output,
                       const uint8_t* detected = nullptr, int64_t repaired = -1);

private:
    FilterSettings settings_;
    FilterChoice choice_;
    bool objects_;
    DetectedMask detection_;
    ObjectLabeller labeller_;
    std::vector<uint8_t> mask_;
    std::vector<uint8_t> keepRegion_;
};

}  // namespace zelquin::cli
