#include "program/RunSettings.h"

#include <algorithm>

#include "program/OptionTable.h"

namespace zelquin::cli {

namespace {

// allViews is tested first, so it wins over whatever debugMode holds; a mode without a case of its
// own reads as "none".
const char* viewName(const Options& options) {
    if (options.allViews) return "all";
    switch (DebugView(options.settings.debugMode)) {
        case DebugView::DetectedPixels: return "detected";
        case DebugView::ChangeAlpha: return "alpha";
        case DebugView::Outline: return "outline";
        default: return "none";
    }
}

// An option that takes a file: its name, or null when not given.
nlohmann::ordered_json fileOrNull(const std::string& name) {
    return name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name);
}

}  // namespace

nlohmann::ordered_json runSettings(const Options& options) {
    const FilterSettings& s = options.settings;
    nlohmann::ordered_json settings = {
        {"threshold", s.threshold},
        {"search_radius", s.searchRadius},
        {"padding_radius", s.paddingRadius},
        {"blend_radius", s.blendRadius},
        {"view", viewName(options)},
        {"protect", fileOrNull(options.regionMode == RegionMode::Protect ? options.regionMask : "")},
        {"only", fileOrNull(options.regionMode == RegionMode::Only ? options.regionMask : "")},
        {"gap", options.gaps.size() == 1 ? nlohmann::ordered_json(options.gap) : nlohmann::ordered_json(options.gaps)},
        {"whole", options.whole},
        {"depth", options.depth == 0 ? nlohmann::ordered_json("auto") : nlohmann::ordered_json(options.depth)},
        {"keep", fileOrNull(options.keep)},
        {"max_marked", options.maxMarked ? nlohmann::ordered_json(*options.maxMarked) : nlohmann::ordered_json(nullptr)},
        {"match_exposure", options.matchExposure},
    };
    // Any other option of the filter's or beyond the plug-in that shapes the output: the
    // value given (true for a flag), or null.
    for (const OptionSpec& option : optionTable()) {
        if (option.effect != OutputEffect::Shapes ||
            (option.section != OptionSection::Filter && option.section != OptionSection::BeyondPlugin))
            continue;
        const std::string key = settingKey(option.name);
        if (settings.contains(key)) continue;
        nlohmann::ordered_json value = option.kind == ValueKind::None ? nlohmann::ordered_json(false) : nullptr;
        for (const auto& [name, text] : options.given)
            if (name == option.name) value = option.kind == ValueKind::None ? nlohmann::ordered_json(true) : nlohmann::ordered_json(text);
        settings[key] = value;
    }
    return settings;
}

std::string settingKey(std::string_view optionName) {
    std::string key(optionName.substr(optionName.rfind('-', 1) + 1));
    std::replace(key.begin(), key.end(), '-', '_');
    return key;
}

}  // namespace zelquin::cli
