#pragma once

// What a run asks of the filter: the plug-in's settings and the options beyond it, as the
// command line names them (the region image and the --keep file not yet read).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FilterSettings.h"
#include "FrameOptions.h"

namespace zelquin::cli {

// The largest --gap: 2 * gap + 1 decoded frames are held at once.
inline constexpr int64_t kMaxGap = 100;

struct FilterRequest {
    FilterSettings settings;        // the filter's defaults unless given
    int64_t gap = 1;                // the largest of gaps: what the frames held are sized by
    std::vector<int64_t> gaps{1};   // --gap K or K1,K2,...: each a pair n - K, n + K, ascending
    bool gapGiven = false;          // --gap was given: --whole then adds no pair
    bool whole = false;             // --whole: detected pixels grown to their whole objects
    std::string regionMask;         // --protect / --only: the region image, empty for none
    RegionMode regionMode = RegionMode::Everywhere;
    std::string keep;               // --keep FILE: boxes left as they are, empty for none
    bool handDetection = false;     // --report: each run hands its detected mask
    std::optional<double> maxMarked;  // --max-marked: the scene-aware neighbour choice
    bool matchExposure = false;     // --match-exposure
    bool align = false;             // --align
    std::optional<int> threads;     // --threads N: the most threads any stage runs
};

}  // namespace zelquin::cli
