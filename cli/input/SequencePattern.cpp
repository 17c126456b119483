#include "input/SequencePattern.h"

#include <algorithm>
#include <cctype>

namespace zelquin::cli {

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

constexpr int kWidthCap = 99999;

}  // namespace

std::optional<SequencePattern> parseSequencePattern(std::string_view text) {
    SequencePattern pattern;
    bool converted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string& literal = converted ? pattern.suffix : pattern.prefix;
        if (text[i] != '%') {
            literal += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            literal += '%';
            ++i;
            continue;
        }
        if (converted) return std::nullopt;  // a second conversion
        // Zeros first are printf's zero flag; the digits after them are the width.
        size_t j = i + 1;
        while (j < text.size() && text[j] == '0') {
            pattern.zeroPad = true;
            ++j;
        }
        for (; j < text.size() && isDigit(text[j]); ++j) pattern.width = std::min(pattern.width * 10 + (text[j] - '0'), kWidthCap);
        if (j >= text.size() || (text[j] != 'd' && text[j] != 'i' && text[j] != 'u')) return std::nullopt;
        pattern.isUnsigned = text[j] == 'u';
        converted = true;
        i = j;
    }
    if (!converted) return std::nullopt;
    return pattern;
}

std::string formatSequenceName(const SequencePattern& pattern, int64_t number) {
    const bool negative = number < 0 && !pattern.isUnsigned;
    uint64_t magnitude = pattern.isUnsigned ? uint64_t(number) : negative ? 0 - uint64_t(number) : uint64_t(number);
    std::string digits;
    do {
        digits += char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    const size_t used = digits.size() + (negative ? 1 : 0);
    const size_t pad = size_t(pattern.width) > used ? size_t(pattern.width) - used : 0;
    std::string name = pattern.prefix;
    name.reserve(name.size() + pad + used + pattern.suffix.size());
    if (!pattern.zeroPad) name.append(pad, ' ');
    if (negative) name += '-';
    if (pattern.zeroPad) name.append(pad, '0');
    name.append(digits.rbegin(), digits.rend());
    return name + pattern.suffix;
}

bool matchesSequenceName(const SequencePattern& pattern, std::string_view name, int64_t* number) {
    const size_t fixed = pattern.prefix.size() + pattern.suffix.size();
    if (name.size() <= fixed) return false;
    if (name.substr(0, pattern.prefix.size()) != pattern.prefix) return false;
    if (name.substr(name.size() - pattern.suffix.size()) != pattern.suffix) return false;
    const std::string_view digits = name.substr(pattern.prefix.size(), name.size() - fixed);
    if (digits.size() > 18) return false;  // beyond any frame number
    int64_t value = 0;
    for (const char c : digits) {
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    if (number) *number = value;
    return true;
}

}  // namespace zelquin::cli
