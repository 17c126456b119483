#pragma once

// The service's parameters as text (MLT keeps every property as a string) turned into the
// engine's settings and the options beyond the plug-in. Numbers are read as the plug-in's
// dialog reads its fields: leading white space skipped, the longest prefix that forms a
// number taken (0 when there is none), narrowed to single precision, and stored as they are
// (the engine gives every value a defined meaning). The options the tool range-checks are
// clamped to the tool's range. Every departure from a plain number is named in a problem
// line, for the one log line the service writes per changed value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FilterSettings.h"

namespace zelquin::mlt {

// The parameter names, as the tool names its options (without the leading dashes, '_' for '-').
inline constexpr const char* kThreshold = "threshold";
inline constexpr const char* kSearchRadius = "search_radius";
inline constexpr const char* kPaddingRadius = "padding_radius";
inline constexpr const char* kBlendRadius = "blend_radius";
inline constexpr const char* kView = "view";
inline constexpr const char* kGap = "gap";
inline constexpr const char* kMaxMarked = "max_marked";
inline constexpr const char* kMatchExposure = "match_exposure";
inline constexpr const char* kWhole = "whole";

// The tool's range of --gap.
inline constexpr int64_t kMaxGap = 100;

// max_marked when the scene-aware choice is off (the editors' forms offer it as their default).
inline constexpr double kSceneChoiceOff = -1.0;

// One number as the dialog reads it, with what was wrong with its text ("" when nothing).
struct ReadNumber {
    float value = 0.0f;
    std::string problem;
};

// text: the property's text, or null when the property is not set (the default is kept).
ReadNumber readNumber(const char* text, float fallback);

// The view: a name as the tool writes it (none, detected, alpha, outline) or the dialog's
// list index (0 to 3). Anything else shows the repaired frame, as the engine treats a view
// outside the list, with a problem line.
struct ReadView {
    int32_t debugMode = 0;
    std::string problem;
};
ReadView readView(const char* text);

// The view names in the dialog's list order.
const std::vector<std::string>& viewNames();

// A whole number in [low, high]: read as a number, truncated toward zero, clamped (NaN gives
// the fallback), with a problem line for anything clamped or not a whole number.
struct ReadWhole {
    int64_t value = 0;
    std::string problem;
};
ReadWhole readWhole(const char* text, int64_t fallback, int64_t low, int64_t high);

// max_marked, the tool's --max-marked: a percentage from 0 to 100 (read as a number is read,
// narrowed to single precision as the tool narrows it), or off (`on` false) when unset, empty
// or below 0. Above 100 is clamped to 100; a text that is no number, or NaN, turns the choice
// off; each with a problem line.
struct ReadPercent {
    bool on = false;
    double percent = 0.0;
    std::string problem;
};
ReadPercent readMaxMarked(const char* text);

// A switch (match_exposure, whole): 1, true, yes or on; 0, false, no, off or unset. Anything
// else leaves it off, with a problem line.
struct ReadSwitch {
    bool on = false;
    std::string problem;
};
ReadSwitch readSwitch(const char* text);

}  // namespace zelquin::mlt
