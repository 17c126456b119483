// The command-line parser on any argument list (the input split at zero bytes): it either
// refuses with a UsageError or gives options that hold together. An argument of byte 1 and
// one more byte stands for an option from the tool's option table (its short form where the
// high bit is set), so that every option is reached without a dictionary. The strict number readers
// accept only whole, finite texts and then give what text-to-double reads. A breach aborts.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "run/OptionTable.h"
#include "program/ParseOptions.h"
#include "run/Requests.h"

using namespace zelquin::cli;

namespace {

[[noreturn]] void fail(const char* what, const std::string& arg) {
    std::fprintf(stderr, "%s: '%s'\n", what, arg.c_str());
    std::abort();
}

void checkNumberReaders(const std::string& text) {
    try {
        const float value = parseFloatOption("--x", text);
        if (!std::isfinite(value)) fail("a number option gave a non-finite value", text);
        if (value != float(std::strtod(text.c_str(), nullptr))) fail("a number option misread", text);
    } catch (const UsageError&) {
    }
    try {
        const int64_t value = parseIntOption("--n", text, -5, 1000);
        if (value < -5 || value > 1000) fail("a whole-number option left its range", text);
        if (value != std::strtoll(text.c_str(), nullptr, 10)) fail("a whole-number option misread", text);
    } catch (const UsageError&) {
    }
}

// "\x01" + c: the table's option c (modulo its size).
std::string optionFromTable(const std::string& arg) {
    if (arg.size() != 2 || arg[0] != '\x01') return arg;
    const auto table = optionTable();
    const auto c = static_cast<unsigned char>(arg[1]);
    const OptionSpec& option = table[c % table.size()];
    if ((c & 0x80) && option.shortName) return std::string("-") + option.shortName;
    return std::string(option.name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = {"zelquin"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 40; ++i) {
        if (data[i] == 0) {
            args.push_back(optionFromTable(current));
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    if (!current.empty()) args.push_back(optionFromTable(current));
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    for (size_t i = 1; i < args.size(); ++i) checkNumberReaders(args[i]);

    try {
        const Options o = parseOptions(int(argv.size()), argv.data());
        if (o.help || o.version) return 0;
        if (o.join ? o.joinParts.empty() : o.input.empty())
            fail("accepted without an input", args.size() > 1 ? args[1] : "");
        if (o.tune && !o.preview.empty()) fail("accepted --tune with --preview", o.input);
        if (o.join && (o.tune || !o.report.empty())) fail("accepted --join with --tune or --report", o.input);
        if (o.countFrames) {
            if (!o.output.empty() || !o.preview.empty()) fail("accepted --count-frames with an output", o.input);
        } else if (o.join) {
            if (o.output.empty() || !o.preview.empty()) fail("accepted --join without an output or with a preview", o.input);
        } else if (!o.tune && o.output.empty() == o.preview.empty()) {
            fail("accepted without exactly one of output and preview", o.input);
        }
        if (!o.tune && (o.tunePort != 0 || o.tuneOpen)) fail("accepted --port or --open without --tune", o.input);
        if (o.tunePort < 0 || o.tunePort > 65535) fail("accepted a port out of range", o.input);
        if (o.input == "-" || o.output == "-") fail("accepted standard input or output", o.input);
        if (o.frame && o.preview.empty()) fail("accepted --frame without --preview", o.input);
        if (o.allViews && o.preview.empty()) fail("accepted --view all for a clip", o.input);
        const Rational fps = o.sequenceFps;
        if (fps.num <= 0 || fps.den <= 0 || int64_t(fps.num) * 1000 < fps.den || fps.num > int64_t(fps.den) * 1000)
            fail("accepted a frame rate out of range", o.input);
        if (std::gcd(fps.num, fps.den) != 1) fail("gave a frame rate not reduced", o.input);
        if (o.overwrite && o.neverOverwrite) fail("accepted both -y and -n", o.input);
        if (o.encoder.crf && (*o.encoder.crf < 0 || *o.encoder.crf > 51)) fail("accepted a CRF out of range", o.input);
        const int32_t mode = filterSettingsOf(o).debugMode;
        if (mode < 0 || mode > 3) fail("accepted a view that does not exist", o.input);
        if (o.depth != 0 && o.depth != 8 && o.depth != 16) fail("accepted a depth that does not exist", o.input);
        const float values[4] = {o.settings.threshold, o.settings.searchRadius, o.settings.paddingRadius,
                                 o.settings.blendRadius};
        for (const float v : values)
            if (!std::isfinite(v)) fail("accepted a non-finite setting", o.input);
    } catch (const UsageError&) {
        // Refused with a reason: the expected answer to most inputs.
    }
    return 0;
}
