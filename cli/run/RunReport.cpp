#include "run/RunReport.h"

#include <algorithm>

#include "run/Requests.h"
#include "run/RunSettings.h"

namespace zelquin::cli {

namespace {

double secondsOf(int64_t pts, Rational timeBase) {
    return timeBase.den != 0 ? double(pts) * timeBase.num / timeBase.den : 0.0;
}

}  // namespace

RunReport::RunReport(const Options& options, const ClipInfo& info, const FilterChoice& choice,
          const std::vector<std::string>& inputs, bool range, int64_t clipFrames) {
    if (options.report.empty()) return;
    const double fps = info.frameRate.den != 0 ? double(info.frameRate.num) / info.frameRate.den : 0.0;
    file = std::make_unique<Report>(options.report, options.overwrite, inputs,
                                    ReportInput{options.input, info.width, info.height, fps, range, clipFrames},
                                    runSettings(options), options.commandLine);
    stats = std::make_unique<StatsCollector>(filterSettingsOf(options), choice, true);
    const float reach = std::max(options.settings.paddingRadius, 0.0f) + std::max(options.settings.blendRadius, 0.0f);
    cropMargin = int32_t(std::min(reach, 64.0f)) + 3;
}

void RunReport::add(int64_t n, const std::vector<const Frame*>& sources, const Frame& output, Rational timeBase,
                    const uint8_t* detected, int64_t repaired, const nlohmann::ordered_json& extra) {
    FrameStats frame =
        stats->collect(n, secondsOf(sources[0]->pts, timeBase), sources, output, detected, repaired);
    frame.photo = photoName(*sources[0]);
    for (const auto& [key, value] : extra.items()) frame.extra[key] = value;
    file->add(frame, *sources[0], output, cropMargin);
}

}  // namespace zelquin::cli
