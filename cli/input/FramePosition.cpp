#include "input/FramePosition.h"

#include <cctype>
#include <vector>

#include "input/MediaReader.h"
#include "support/NumberParsing.h"

namespace zelquin::cli {

namespace {

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Seconds with an optional decimal fraction ("72", "12.5") as num / den; false otherwise.
bool parseSeconds(const std::string& text, int64_t& num, int64_t& den) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (!allDigits(whole) || (dot != std::string::npos && !allDigits(fraction))) return false;
    if (whole.size() > 12 || fraction.size() > 9) return false;
    den = 1;
    for (size_t i = 0; i < fraction.size(); ++i) den *= 10;
    num = std::stoll(whole) * den + (fraction.empty() ? 0 : std::stoll(fraction));
    return true;
}

// [[HH:]MM:]SS[.fff] or SECONDS[.fff]s.
bool parseTime(const std::string& text, int64_t& num, int64_t& den) {
    if (text.size() > 1 && text.back() == 's') return parseSeconds(text.substr(0, text.size() - 1), num, den);
    if (text.find(':') == std::string::npos) return false;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(text.substr(start, colon - start));
    fields.push_back(text.substr(start));
    if (fields.size() > 3) return false;
    if (!parseSeconds(fields.back(), num, den)) return false;
    int64_t minutes = 0;
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        if (!allDigits(fields[i]) || fields[i].size() > 6) return false;
        const int64_t value = std::stoll(fields[i]);
        // Minutes and seconds after the first field stay below 60.
        if (i > 0 && value >= 60) return false;
        minutes = minutes * 60 + value;
    }
    if (fields.size() > 1 && num >= 60 * den) return false;
    num += minutes * 60 * den;
    return true;
}

}  // namespace

FramePosition parseFramePosition(const std::string& option, const std::string& text) {
    FramePosition position;
    position.text = text;
    if (allDigits(text)) {
        position.frame = parseIntOption(option, text, 0, INT32_MAX);
        return position;
    }
    if (!parseTime(text, position.timeNum, position.timeDen))
        throw UsageError(option + " needs a frame number or a time (00:01:12.5 or 72.5s), not '" + text + "'");
    position.isTime = true;
    return position;
}

FrameRangeText parseFrameRange(const std::string& option, const std::string& text) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos || text == "-")
        throw UsageError(option + " needs a range A-B, A- or -B, not '" + text + "'");
    FrameRangeText range;
    range.text = text;
    if (dash > 0) range.first = parseFramePosition(option, text.substr(0, dash));
    if (dash + 1 < text.size()) range.last = parseFramePosition(option, text.substr(dash + 1));
    if (range.first && range.last && !range.first->isTime && !range.last->isTime &&
        range.first->frame > range.last->frame)
        throw UsageError(option + " " + text + " ends before it starts");
    return range;
}

int64_t frameNumberOf(const FramePosition& position, MediaReader& reader) {
    return position.isTime ? reader.frameAtTime(position.timeNum, position.timeDen) : position.frame;
}

FrameInterval resolveFrameRange(const FrameRangeText& range, MediaReader& reader, int64_t frameCount) {
    FrameInterval span;
    span.first = range.first ? frameNumberOf(*range.first, reader) : 0;
    span.last = range.last ? frameNumberOf(*range.last, reader) : (frameCount > 0 ? frameCount - 1 : INT64_MAX);
    const std::string given = "--frames " + range.text;
    const std::string clip = frameCount > 0 ? "the clip has " + std::to_string(frameCount) + " frames, 0 to " +
                                                  std::to_string(frameCount - 1)
                                            : "";
    if (frameCount > 0 && span.first >= frameCount)
        throw Error(given + " starts past the end: " + clip);
    if (span.first > span.last)
        throw Error(given + " ends before it starts (frames " + std::to_string(span.first) + " to " +
                    std::to_string(span.last) + ")");
    if (frameCount > 0 && span.last >= frameCount)
        throw Error(given + " ends past the end: " + clip);
    return span;
}

}  // namespace zelquin::cli
