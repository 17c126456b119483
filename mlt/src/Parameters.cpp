#include "Parameters.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include <algorithm>
#include <cctype>

namespace zelquin::mlt {

namespace {

// The C locale, whatever the editor's own: a decimal point is always '.'.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

std::string formatValue(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool isBlank(const char* text) {
    for (; *text != '\0'; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The standard text-to-double conversion; `end` past the number (text itself when none).
double toDouble(const char* text, const char** end) {
    char* stop = nullptr;
    const double value = strtod_l(text, &stop, cLocale());
    *end = stop;
    return value;
}

}  // namespace

ReadNumber readNumber(const char* text, float fallback) {
    ReadNumber read;
    if (text == nullptr) {
        read.value = fallback;
        return read;
    }
    const char* end = text;
    const double wide = toDouble(text, &end);
    read.value = static_cast<float>(wide);
    const std::string quoted = "'" + std::string(text) + "'";
    if (end == text) {
        read.value = 0.0f;
        read.problem = quoted + " is not a number: it reads as 0, as the plug-in's dialog reads it";
    } else if (!isBlank(end)) {
        read.problem = quoted + " reads as " + formatValue(read.value) + ": the text after the number is ignored";
    } else if (!std::isfinite(read.value)) {
        read.problem = quoted + " reads as " + formatValue(read.value) +
                       " in single precision: the filter uses it as the plug-in would";
    }
    return read;
}

const std::vector<std::string>& viewNames() {
    static const std::vector<std::string> names = {"none", "detected", "alpha", "outline"};
    return names;
}

ReadView readView(const char* text) {
    ReadView read;
    if (text == nullptr) return read;
    const std::string name = lower(text);
    const auto& names = viewNames();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) {
        read.debugMode = int32_t(found - names.begin());
        return read;
    }
    const char* end = text;
    const double index = toDouble(text, &end);
    if (end != text && isBlank(end) && index >= 0 && index < double(names.size()) && index == std::floor(index)) {
        read.debugMode = int32_t(index);
        return read;
    }
    read.problem = "'" + std::string(text) + "' is not a view (none, detected, alpha, outline or 0 to 3): " +
                   "the repaired frame is shown";
    return read;
}

ReadWhole readWhole(const char* text, int64_t fallback, int64_t low, int64_t high) {
    ReadWhole read;
    read.value = fallback;
    if (text == nullptr) return read;
    const char* end = text;
    const double value = toDouble(text, &end);
    const std::string quoted = "'" + std::string(text) + "'";
    const std::string range = " (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    if (end == text || std::isnan(value)) {
        read.problem = quoted + " is not a whole number" + range + ": " + std::to_string(fallback) + " is used";
        return read;
    }
    const double truncated = std::trunc(std::clamp(value, double(low), double(high)));
    read.value = int64_t(truncated);
    if (value < double(low) || value > double(high))
        read.problem = quoted + " is outside" + range + ": " + std::to_string(read.value) + " is used";
    else if (!isBlank(end) || truncated != value)
        read.problem = quoted + " is not a whole number" + range + ": " + std::to_string(read.value) + " is used";
    return read;
}

ReadPercent readMaxMarked(const char* text) {
    ReadPercent read;
    if (text == nullptr || isBlank(text)) return read;
    const std::string quoted = "'" + std::string(text) + "'";
    const char* end = text;
    const double wide = toDouble(text, &end);
    const float single = static_cast<float>(wide);
    if (end == text || std::isnan(single)) {
        read.problem = quoted + " is not a percentage (0 to 100, below 0 for off): the scene-aware choice is off";
        return read;
    }
    if (single < 0.0f) return read;
    read.on = true;
    read.percent = std::min(double(single), 100.0);
    if (single > 100.0f)
        read.problem = quoted + " is outside (0 to 100): 100 is used";
    else if (!isBlank(end))
        read.problem = quoted + " reads as " + formatValue(read.percent) + ": the text after the number is ignored";
    return read;
}

ReadSwitch readSwitch(const char* text) {
    ReadSwitch read;
    if (text == nullptr) return read;
    const std::string word = lower(text);
    for (const char* on : {"1", "true", "yes", "on"})
        if (word == on) read.on = true;
    if (read.on) return read;
    for (const char* off : {"0", "false", "no", "off", ""})
        if (word == off) return read;
    read.problem = "'" + std::string(text) + "' is not 0 or 1: the option is off";
    return read;
}

}  // namespace zelquin::mlt
