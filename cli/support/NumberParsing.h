#pragma once

// The numbers of the command line, read strictly.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/Rational.h"
#include "support/UsageError.h"

namespace zelquin::cli {

// Strict number parsing: the whole text, finite, in range. UsageError names the option.
float parseFloatOption(std::string_view name, const std::string& text);
int64_t parseIntOption(std::string_view name, const std::string& text, int64_t min, int64_t max);

// A frame rate from 0.001 to 1000, reduced: a whole number (25), a ratio of whole numbers
// (30000/1001) or a decimal. A decimal that is k * 1000/1001 for a whole k, to the digits
// written (29.97, 23.976, 59.94), is that rate, as cameras record it; any other decimal is
// taken exactly (12.5 as 25/2), with up to 6 decimals.
Rational parseFrameRate(std::string_view name, const std::string& text);

}  // namespace zelquin::cli
