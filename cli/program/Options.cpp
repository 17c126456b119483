#include "program/Options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "input/ImageFormats.h"
#include "input/InputNames.h"
#include "output/Output.h"
#include "program/OptionTable.h"

namespace zelquin::cli {

namespace {

std::string inQuotes(const std::string& text) { return "'" + text + "'"; }

// "--view must be none, detected, alpha, outline or all, not 'x'"
void checkChoice(const OptionSpec& option, const std::string& value) {
    for (const std::string_view choice : option.choices)
        if (choice == value) return;
    std::string list;
    for (size_t c = 0; c < option.choices.size(); ++c) {
        if (c > 0) list += c + 1 == option.choices.size() ? " or " : ", ";
        list += option.choices[c];
    }
    throw UsageError(std::string(option.name) + " must be " + list + ", not " + inQuotes(value));
}

// ffmpeg's options that users type by habit, and what takes their place here.
struct FfmpegHabit {
    std::string_view name;
    std::string_view hint;
};
constexpr FfmpegHabit kFfmpegHabits[] = {
    // -v takes a log level (-v error): a flag of that name would take the level for the
    // input's name, so there is none.
    {"-v", "zelquin has no log levels; --verbose shows FFmpeg's own messages, --quiet hides the progress"},
    {"-c:v", "--codec names the video encoder (--codec libx265)"},
    {"-vcodec", "--codec names the video encoder (--codec libx265)"},
    {"-codec:v", "--codec names the video encoder (--codec libx265)"},
    {"-crf", "--crf sets the encoder's quality"},
    {"-r", "--fps sets a photo sequence's frame rate; a video keeps its own"},
    {"-vf", "zelquin applies its own filter alone, set by --threshold, --search-radius, --padding-radius and "
            "--blend-radius; run ffmpeg on its output for other filters"},
    {"-filter:v", "zelquin applies its own filter alone, set by --threshold, --search-radius, --padding-radius and "
                  "--blend-radius; run ffmpeg on its output for other filters"},
    {"-threads", "--threads caps the threads zelquin uses"},
    {"-ss", "--frame (a preview) and --frames (a range) take frame numbers or times"},
    {"-t", "--frames FIRST-LAST takes a range of frame numbers or times"},
};

std::string unknownOptionMessage(const std::string& name) {
    for (const FfmpegHabit& habit : kFfmpegHabits)
        if (habit.name == name) return "unknown option " + name + ": " + std::string(habit.hint);
    const std::string_view guess = closestOption(name);
    if (guess.empty()) return "unknown option " + name;
    return "unknown option " + name + "; did you mean " + std::string(guess) + "?";
}

// --image-format names the format of a folder's images: a video or a preview has a format
// of its own, and a numbered pattern's extension already says one.
void checkImageFormat(const Options& options) {
    if (options.imageFormat.empty()) return;
    if (options.output.empty() || !isSequenceOutput(options.output))
        throw UsageError("--image-format applies to images written into a folder, not to " +
                         inQuotes(options.output.empty() ? options.preview : options.output));
    if (!isSequencePattern(options.output)) return;
    const ImageFormat* asked = findImageFormat("image." + options.imageFormat);
    const ImageFormat* named = findImageFormat(options.output);
    if (!named || named->codec != asked->codec)
        throw UsageError("--image-format " + options.imageFormat + " and the extension of " +
                         inQuotes(options.output) + " disagree: give one of them");
}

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

std::vector<int64_t> parseGapList(std::string_view name, const std::string& text) {
    std::vector<int64_t> gaps;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        gaps.push_back(parseIntOption(name, part, 1, kMaxGap));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(gaps.begin(), gaps.end());
    if (std::adjacent_find(gaps.begin(), gaps.end()) != gaps.end())
        throw UsageError(std::string(name) + " names a gap twice: " + inQuotes(text));
    return gaps;
}

std::string gapListText(const std::vector<int64_t>& gaps) {
    std::string text;
    for (const int64_t g : gaps) text += (text.empty() ? "" : ",") + std::to_string(g);
    return text;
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

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    options.commandLine.assign(argv, argv + argc);
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const OptionSpec* option = findOption(name);
        if (!option) throw UsageError(unknownOptionMessage(name));
        std::string value;
        if (option->kind == ValueKind::None) {
            if (inlineValue) throw UsageError(std::string(option->name) + " takes no value");
        } else if (inlineValue) {
            value = *inlineValue;
        } else {
            if (i + 1 >= argc) throw UsageError(std::string(option->name) + " needs a value");
            value = argv[++i];
        }
        if (option->kind == ValueKind::Choice) checkChoice(*option, value);
        option->apply(options, option->name, value);
        options.given.emplace_back(option->name, value);
    }
    if (options.help || options.version) return options;
    if (options.overwrite && options.neverOverwrite)
        throw UsageError("--overwrite (-y) and --no-overwrite (-n) exclude each other: give one");

    if (!options.tune && (options.tunePort != 0 || options.tuneOpen))
        throw UsageError("--port and --open go with --tune");
    if (options.join) {
        if (options.countFrames || !options.preview.empty() || options.frames || options.frame ||
            !options.input.empty() || options.allViews || !options.report.empty() || options.tune)
            throw UsageError("--join takes the parts and the output alone");
        if (positional.size() < 2) throw UsageError("--join needs the parts and then the output");
        options.output = positional.back();
        positional.pop_back();
        for (const std::string& name : positional)
            if (name.empty()) throw UsageError("a part's name is empty");
        if (options.output.empty()) throw UsageError("the output name is empty");
        if (options.output == "-") throw UsageError("zelquin writes files, not standard output");
        options.joinParts = positional;
        return options;
    }
    // The input comes first, unless -i gave it.
    size_t next = 0;
    if (options.input.empty()) {
        if (positional.empty()) throw UsageError("no input given");
        options.input = positional[next++];
    }
    if (options.input.empty()) throw UsageError("the input name is empty");
    if (options.countFrames) {
        if (positional.size() > next || !options.preview.empty() || !options.report.empty() || options.tune)
            throw UsageError("--count-frames takes the input alone");
        if (options.input == "-") throw UsageError("zelquin reads files, not standard input");
        return options;
    }
    if (positional.size() > next + 1) throw UsageError("unexpected argument " + inQuotes(positional[next + 1]));
    if (positional.size() == next + 1) options.output = positional[next];
    if (options.input == "-" || options.output == "-")
        throw UsageError("zelquin reads and writes files, not standard input or output");

    if (options.tune) {
        // An output, where given, goes into the command line the page shows.
        if (!options.preview.empty()) throw UsageError("--tune and --preview exclude each other");
        if (options.frame) throw UsageError("--frame selects the frame of --preview; the page chooses its own");
        if (options.allViews) throw UsageError("--view all is for --preview; the page shows the views");
        if (!options.report.empty()) throw UsageError("--report goes with a clip or a preview, not with --tune");
        return options;
    }
    if (options.tunePort != 0 || options.tuneOpen) throw UsageError("--port and --open go with --tune");
    if (options.preview.empty()) {
        if (options.output.empty()) throw UsageError("no output given (or --preview IMAGE)");
        if (options.frame) throw UsageError("--frame selects the frame of --preview");
        if (options.allViews) throw UsageError("--view all is for --preview; a clip takes one view");
    } else if (options.frames) {
        throw UsageError("--frames selects frames of a clip; --preview takes --frame");
    } else if (!options.output.empty()) {
        throw UsageError("--preview renders one image: give no output clip with it");
    }
    if (!options.report.empty() && (options.report == options.output || options.report == options.preview))
        throw UsageError("--report needs a file of its own, not the output " + inQuotes(options.report));
    checkImageFormat(options);
    return options;
}

}  // namespace zelquin::cli
