#pragma once

// A numbered file name's pattern, as users write it in printf's style: IMG_%04d.JPG. One
// parser for every use (input and output names alike): literal text with %% for a percent
// sign, and exactly one integer conversion %d, %i or %u with an optional width, zero-padded
// when the width starts with 0 (%04d), else padded with spaces (%4d), as printf pads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelquin::cli {

struct SequencePattern {
    std::string prefix;   // the text before the number, %% read as %
    int width = 0;        // the least number of characters of the number (capped at 99999)
    bool zeroPad = false;  // padded with zeros (after a sign) rather than spaces
    bool isUnsigned = false;  // %u: a negative number is written as its 64-bit two's complement
    std::string suffix;   // the text after it
};

// The pattern of `text`, or nothing where it holds no conversion, more than one, or a % that
// is neither %% nor an integer conversion.
std::optional<SequencePattern> parseSequencePattern(std::string_view text);

// The name the pattern gives `number`: the prefix, the number padded to the width, the
// suffix (what printf would write, without handing it the user's text).
std::string formatSequenceName(const SequencePattern& pattern, int64_t number);

// True when `name` is the prefix, 1 to 18 digits and the suffix; `number` receives their value.
bool matchesSequenceName(const SequencePattern& pattern, std::string_view name, int64_t* number = nullptr);

}  // namespace zelquin::cli
