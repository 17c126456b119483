#include "support/NumberParsing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace zelquin::cli {

namespace {

std::string inQuotes(const std::string& text) { return "'" + text + "'"; }

}  // namespace

float parseFloatOption(std::string_view name, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(std::string(name) + " needs a number, not " + inQuotes(text));
    if (!std::isfinite(value))
        throw UsageError(std::string(name) + " needs a finite number, not " + inQuotes(text));
    const float single = float(value);
    if (!std::isfinite(single)) throw UsageError(std::string(name) + " is out of range: " + inQuotes(text));
    return single;
}

int64_t parseIntOption(std::string_view name, const std::string& text, int64_t min, int64_t max) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(std::string(name) + " needs a whole number, not " + inQuotes(text));
    if (errno == ERANGE || value < min || value > max)
        throw UsageError(std::string(name) + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                         ", not " + inQuotes(text));
    return value;
}

Rational parseFrameRate(std::string_view name, const std::string& text) {
    const std::string example = std::string(name) + " needs a rate such as 25, 29.97 or 30000/1001, not " + inQuotes(text);
    auto digitsOnly = [](std::string_view part) {
        return !part.empty() && part.size() <= 10 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    int64_t num = 0;
    int64_t den = 1;
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        const std::string_view top = std::string_view(text).substr(0, slash);
        const std::string_view bottom = std::string_view(text).substr(slash + 1);
        if (!digitsOnly(top) || !digitsOnly(bottom)) throw UsageError(example);
        num = std::stoll(std::string(top));
        den = std::stoll(std::string(bottom));
        if (num > INT32_MAX || den > INT32_MAX || den == 0) throw UsageError(example);
    } else {
        const size_t dot = text.find('.');
        const std::string_view whole = std::string_view(text).substr(0, dot);
        const std::string_view fraction =
            dot == std::string::npos ? std::string_view() : std::string_view(text).substr(dot + 1);
        if (dot != std::string::npos && !digitsOnly(fraction)) throw UsageError(example);
        if (!(whole.empty() && !fraction.empty()) && !digitsOnly(whole)) throw UsageError(example);
        if (whole.size() > 4) throw UsageError(std::string(name) + " must be from 0.001 to 1000");
        if (fraction.size() > 6)
            throw UsageError(std::string(name) + " takes up to 6 decimals; give a ratio such as 30000/1001");
        for (const char c : fraction) {
            num = num * 10 + (c - '0');
            den *= 10;
        }
        num += (whole.empty() ? 0 : std::stoll(std::string(whole))) * den;
        if (num > 0 && den > 1 && num % den != 0) {
            const int64_t k = std::llround(double(num) / double(den) * 1.001);
            if (k > 0 && std::llround(double(k) * 1000.0 / 1001.0 * double(den)) == num) {
                num = k * 1000;
                den = 1001;
            }
        }
    }
    // Below one frame per 1000 seconds the containers' time bases cannot hold the rate.
    if (num * 1000 < den || num > 1000 * den) throw UsageError(std::string(name) + " must be from 0.001 to 1000");
    const int64_t common = std::gcd(num, den);
    return Rational{int(num / common), int(den / common)};
}

}  // namespace zelquin::cli
