#include "tune/TuneCommand.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zelquin::cli {

std::string exactNumberText(float value) {
    char text[64];
    // Plain decimals where they stay short ("30", "0.25"), else the shortest %g form.
    if (std::fabs(value) >= 1e-4f && std::fabs(value) < 1e9f) {
        // Takes the fewest decimals that read back as the same float: 0.25 fails as "0" and "0.2",
        // then matches as "0.25".
        for (int decimals = 0; decimals <= 9; ++decimals) {
            std::snprintf(text, sizeof text, "%.*f", decimals, double(value));
            if (std::strtof(text, nullptr) == value) return text;
        }
    }
    // Nine significant digits are enough to restore any finite float, so the loop ends on an exact
    // text. Zero lands here too and gives "0".
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

std::string dialogNumberText(float value) {
    // The largest float has 39 digits before the point, so %f fits with room to spare.
    char text[512];
    std::snprintf(text, sizeof text, "%f", double(value));
    return text;
}

std::string shellWord(const std::string& text) {
    // An empty text is quoted as '' so that it still counts as an argument.
    bool plain = !text.empty();
    for (const char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("_./:=%+,-@").find(c) != std::string_view::npos;
        plain = plain && safe;
    }
    if (plain) return text;
    std::string quoted = "'";
    for (const char c : text) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and reopens: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

namespace {

// "clip.mp4" -> "clip-clean.mp4"; a sequence goes to a folder beside it.
std::string defaultOutput(const std::string& input, bool inputIsSequence) {
    std::string base = input;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // With trailing slashes gone, "shots/in/" gives "shots/clean/", and a bare "in" gives
    // "clean/".
    if (inputIsSequence) {
        const size_t slash = base.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : base.substr(0, slash + 1);
        return folder + "clean/";
    }
    const size_t slash = base.rfind('/');
    const size_t dot = base.rfind('.');
    // A dot counts as an extension's start just within the file name: "a.b/clip" becomes
    // "a.b/clip-clean.mp4", and ".clip" becomes ".clip-clean.mp4".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0)
        return base + "-clean.mp4";
    return base.substr(0, dot) + "-clean" + base.substr(dot);
}

}  // namespace

std::vector<std::string> tuneCommandWords(const TuneRequest& request, const TuneSettings& settings, bool inputIsSequence) {
    std::vector<std::string> words{"zelquin"};
    const FilterSettings defaults;
    auto number = [&](const char* name, float value, float fallback) {
        if (value == fallback) return;
        words.push_back(name);
        words.push_back(exactNumberText(value));
    };
    number("--threshold", settings.filter.threshold, defaults.threshold);
    number("--search-radius", settings.filter.searchRadius, defaults.searchRadius);
    number("--padding-radius", settings.filter.paddingRadius, defaults.paddingRadius);
    number("--blend-radius", settings.filter.blendRadius, defaults.blendRadius);
    if (settings.gap != 1) words.insert(words.end(), {"--gap", std::to_string(settings.gap)});
    if (settings.maxMarked) words.insert(words.end(), {"--max-marked", exactNumberText(*settings.maxMarked)});
    if (settings.matchExposure) words.push_back("--match-exposure");
    if (settings.whole) words.push_back("--whole");
    if (settings.align) words.push_back("--align");
    if (request.filter.regionMode != RegionMode::Everywhere)
        words.insert(words.end(), {request.filter.regionMode == RegionMode::Protect ? "--protect" : "--only", request.filter.regionMask});
    if (!request.filter.keep.empty()) words.insert(words.end(), {"--keep", request.filter.keep});
    if (request.sequenceFpsGiven && inputIsSequence)
        words.insert(words.end(), {"--fps", request.sequenceFps.den == 1
                                                ? std::to_string(request.sequenceFps.num)
                                                : std::to_string(request.sequenceFps.num) + "/" +
                                                      std::to_string(request.sequenceFps.den)});
    if (request.depth != 0) words.insert(words.end(), {"--depth", std::to_string(request.depth)});
    if (!request.codec.empty()) words.insert(words.end(), {"--codec", request.codec});
    if (request.crf) words.insert(words.end(), {"--crf", std::to_string(*request.crf)});
    if (request.filter.threads) words.insert(words.end(), {"--threads", std::to_string(*request.filter.threads)});
    // The range of a split job: the page shows the whole clip, the command writes the range.
    if (!request.frames.empty()) words.insert(words.end(), {"--frames", request.frames});
    if (request.startNumber) words.insert(words.end(), {"--start-number", std::to_string(*request.startNumber)});
    if (request.overwrite) words.push_back("--overwrite");
    const std::string output = request.output.empty() ? defaultOutput(request.input, inputIsSequence) : request.output;
    // Names that begin with "-" would read as options.
    if (request.input.rfind('-', 0) == 0 || output.rfind('-', 0) == 0) words.push_back("--");
    words.push_back(request.input);
    words.push_back(output);
    return words;
}

std::string tuneCommand(const TuneRequest& request, const TuneSettings& settings, bool inputIsSequence) {
    std::string line;
    for (const std::string& word : tuneCommandWords(request, settings, inputIsSequence)) {
        if (!line.empty()) line += ' ';
        line += shellWord(word);
    }
    return line;
}

}  // namespace zelquin::cli
