// Numbered names' patterns on any text: the input's first 8 bytes are a frame number, the
// rest the pattern. A parsed pattern must give the name printf gives its conversion (built
// here from the parsed fields, never from the text), must match the names it gives for
// numbers a file name can hold, and must agree with isSequencePattern. A breach aborts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/InputNames.h"
#include "input/SequencePattern.h"

using namespace zelquin::cli;

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: '%s'\n", what, text.c_str());
    std::abort();
}

std::string printed(const SequencePattern& p, int64_t number) {
    const char* format = p.isUnsigned ? (p.zeroPad ? "%0*llu" : "%*llu") : (p.zeroPad ? "%0*lld" : "%*lld");
    std::vector<char> text(size_t(p.width) + 32);
    std::snprintf(text.data(), text.size(), format, p.width, (long long)number);
    return p.prefix + text.data() + p.suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t number = 0;
    const size_t numberBytes = size < 8 ? size : 8;
    std::memcpy(&number, data, numberBytes);
    const std::string text(reinterpret_cast<const char*>(data) + numberBytes, size - numberBytes);
    const std::optional<SequencePattern> pattern = parseSequencePattern(text);
    if (pattern.has_value() != isSequencePattern(text)) fail("the two readings of a pattern disagree", text);
    if (!pattern) return 0;
    if (pattern->width < 0 || pattern->width > 99999) fail("a width outside 0 to 99999", text);
    const std::string name = formatSequenceName(*pattern, number);
    if (name != printed(*pattern, number)) fail("a name other than printf's", text);
    // Non-negative numbers written in 18 digits or fewer (padding included), zero-padded or
    // unpadded, read back.
    const std::string digits = std::to_string(number);
    const size_t written = std::max(digits.size(), size_t(pattern->width));
    if (number >= 0 && written <= 18 && (pattern->zeroPad || size_t(pattern->width) <= digits.size())) {
        int64_t read = -1;
        if (!matchesSequenceName(*pattern, name, &read) || read != number) fail("a name that does not read back", text);
    }
    return 0;
}
