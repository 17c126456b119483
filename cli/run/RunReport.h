#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "filter/FrameFilter.h"
#include "frames/Frame.h"
#include "input/ClipInfo.h"
#include "run/Options.h"
#include "report/CollectStats.h"
#include "report/Report.h"

namespace zelquin::cli {

// --report: the file, opened before the first frame, and the statistics of each frame.
struct RunReport {
    std::unique_ptr<Report> file;
    std::unique_ptr<StatsCollector> stats;
    int32_t cropMargin = 0;  // what a crop shows around an object: the repair's reach and a little more

    // range: whether the run writes a range of the clip, whose length is clipFrames (-1:
    // not known).
    RunReport(const Options& options, const ClipInfo& info, const FilterChoice& choice,
              const std::vector<std::string>& inputs, bool range = false, int64_t clipFrames = -1);

    explicit operator bool() const { return file != nullptr; }

    // Output frame n, made from `sources`, before the sink takes its pixels, with the
    // detection the filter handed (see FilterChoice::handDetection), its changed pixels and
    // the fields of the options beyond the plug-in (written after the frame's own).
    void add(int64_t n, const std::vector<const Frame*>& sources, const Frame& output, Rational timeBase,
             const uint8_t* detected, int64_t repaired,
             const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());
};

}  // namespace zelquin::cli
