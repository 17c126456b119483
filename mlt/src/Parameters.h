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

// The tool's range of --gap.
inline constexpr int64_t kMaxGap = 100;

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

}  // namespace zelquin::mlt
