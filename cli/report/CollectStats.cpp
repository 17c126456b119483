#include "report/CollectStats.h"

namespace zelquin::cli {

StatsCollector::StatsCollector(const FilterSettings& settings, const FilterChoice& choice, bool objects)
    : settings_(settings), choice_(choice), objects_(objects), detection_(choice.threads) {}

FrameStats StatsCollector::collect(int64_t n, double time, const std::vector<const Frame*>& sources,
                                   const Frame& output, const uint8_t* detected, int64_t repaired) {
    const Frame& current = *sources.at(0);
    FrameStats stats;
    stats.frame = n;
    stats.time = time;
    // A count of 0 is a valid result and is kept; only a negative one triggers the comparison of
    // output and source.
    stats.repaired = repaired >= 0 ? repaired : countChangedPixels(output, current);
    if (sources.size() < 3) return stats;  // a single frame passes unchanged
    // A handed mask is used only when objects are wanted, and the labelling then supplies the
    // pixel count too.
    if (detected && objects_) {
        LabelledObjects labelled = labeller_.label(detected, current.width, current.height);
        stats.detected = labelled.pixels;
        stats.objects = std::move(labelled.objects);
        stats.moreObjects = labelled.moreObjects;
        return stats;
    }
    const FrameOptions options = choice_.frameOptions(n, current.width, current.height, keepRegion_);
    if (!objects_) {
        stats.detected = detection_.run(settings_, sources, options, nullptr);
        return stats;
    }
    // Sized before data() is taken, because resizing may move the buffer; one byte per pixel.
    mask_.resize(size_t(current.width) * size_t(current.height));
    stats.detected = detection_.run(settings_, sources, options, mask_.data());
    LabelledObjects labelled = labeller_.label(mask_.data(), current.width, current.height);
    stats.objects = std::move(labelled.objects);
    stats.moreObjects = labelled.moreObjects;
    return stats;
}

}  // namespace zelquin::cli
