/*
 * Turns the command line into an Options value in two stages. One pass over argv stores switches,
 * values and file names, then the checks that span several options run on the collected result.
 * Bad input leaves as a UsageError whose text names the option or argument at fault. Since those
 * checks wait for the end, options may stand before, between or after the file names, and a
 * repeated setting keeps its last value.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zelquin::cli {

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// Reads the text as a double and narrows it afterwards, so a value too large for float gets its
// own message: 1e39 is finite as a double but infinite as a float.
float parseFloatOption(const std::string& option, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    // strtod skips leading blanks and stops at the first character it cannot use, so the whole
    // text has to be checked here: " 5" fails on its first character, "5px" because end stops at
    // the p, and "abc" because end never moved.
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(option + " needs a number, not " + quoted(text));
    // strtod also accepts the words inf and nan, which pass the test above.
    if (!std::isfinite(value))
        throw UsageError(option + " needs a finite number, not " + quoted(text));
    const float single = float(value);
    if (!std::isfinite(single)) throw UsageError(option + " is out of range: " + quoted(text));
    return single;
}

// Both bounds are inclusive, and only decimal digits with an optional sign pass: "1e3" or "0x10"
// leave characters behind and are refused.
int64_t parseIntOption(const std::string& option, const std::string& text, int64_t min, int64_t max) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(option + " needs a whole number, not " + quoted(text));
    // On overflow strtoll returns the nearest long long limit and sets errno, which is why errno
    // is cleared before the call. Without the ERANGE test, such a clamped value would pass when
    // the caller's bound is that same limit.
    if (errno == ERANGE || value < min || value > max)
        throw UsageError(option + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                         ", not " + quoted(text));
    return value;
}

// The text contains %04d, so it must be printed as a plain string and never passed as a printf
// format.
const char* usageText() {
    return "Usage: zelquin [options] INPUT OUTPUT\n"
           "       zelquin [options] INPUT --preview FILE.png [--frame N]\n"
           "\n"
           "Removes birds and other one-frame artefacts from time-lapse clips.\n"
           "\n"
           "INPUT   a video file (MP4, MOV, MKV, AVI ...), a numbered photo pattern such as\n"
           "        IMG_%04d.JPG, or a folder of JPEG/PNG/TIFF photos taken in name order\n"
           "OUTPUT  a video file (the container follows the extension; H.264 by default), or an\n"
           "        image sequence: a pattern such as out/IMG_%04d.png, or a folder (out/),\n"
           "        which receives frame_000000.png, frame_000001.png, ...\n"
           "\n"
           "Filter settings (the plug-in's names and defaults):\n"
           "  --threshold PERCENT     colour difference that marks a pixel (6.5)\n"
           "  --search-radius PX      neighbour search half-size (7)\n"
           "  --padding-radius PX     fully repaired margin around detected pixels (1)\n"
           "  --blend-radius PX       fade-out ramp beyond the padding (2)\n"
           "  --view VIEW             none (the repaired frame), detected, alpha or outline;\n"
           "                          with --preview also all (the four views side by side)\n"
           "\n"
           "Tuning:\n"
           "  --preview FILE.png      render one frame (with its two neighbours) as an image\n"
           "  --frame N               the frame to preview, counted from 0 (the middle one)\n"
           "\n"
           "Output:\n"
           "  --codec NAME            FFmpeg video encoder (libx264, libx265, ffv1, prores_ks, ...)\n"
           "  --crf N                 H.264/H.265 quality, 0-51, lower is better (18)\n"
           "  --fps RATE              frame rate given to photo-sequence input (25)\n"
           "  --depth BITS            8, 16 or auto: auto keeps 16-bit photos and 10/12-bit video\n"
           "                          as deep as the output format holds; 8 writes 8-bit (auto)\n"
           "  --overwrite             replace an existing output\n"
           "  --quiet                 no progress and no summary\n"
           "  --verbose               show FFmpeg's own messages\n"
           "  --help, --version\n";
}

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument count as file names here; the checks after the loop
        // refuse them with a clearer message than "unknown option". After "--" even "-clip.mp4" is
        // a file name.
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
        // Only long options take the "=value" form, split at the first "=": "--preview=a=b.png"
        // gives the value "a=b.png". "-q=1" stays whole and ends as an unknown option.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // Taking the value from the next argument advances i, so a branch must call this once at
        // most. The next argument is taken even if it starts with a dash, which lets negative
        // numbers reach the number parsers.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError(name + " needs a value");
            return argv[++i];
        };
        auto flag = [&](bool& target) {
            if (inlineValue) throw UsageError(name + " takes no value");
            target = true;
        };
        if (name == "--threshold") {
            options.settings.threshold = parseFloatOption(name, value());
        } else if (name == "--search-radius") {
            options.settings.searchRadius = parseFloatOption(name, value());
        } else if (name == "--padding-radius") {
            options.settings.paddingRadius = parseFloatOption(name, value());
        } else if (name == "--blend-radius") {
            options.settings.blendRadius = parseFloatOption(name, value());
        } else if (name == "--view") {
            const std::string view = value();
            // Cleared first so that the last --view wins: "--view all --view alpha" shows alpha
            // alone.
            options.allViews = false;
            if (view == "none") options.settings.debugMode = int32_t(DebugView::None);
            else if (view == "detected") options.settings.debugMode = int32_t(DebugView::DetectedPixels);
            else if (view == "alpha") options.settings.debugMode = int32_t(DebugView::ChangeAlpha);
            else if (view == "outline") options.settings.debugMode = int32_t(DebugView::Outline);
            else if (view == "all") options.allViews = true;
            else throw UsageError("--view must be none, detected, alpha, outline or all, not " + quoted(view));
        } else if (name == "--preview") {
            options.preview = value();
            // An empty preview name means clip mode in the checks below, so "--preview=" must not
            // get through as one.
            if (options.preview.empty()) throw UsageError("--preview needs a file name");
        } else if (name == "--frame") {
            options.frame = parseIntOption(name, value(), 0, INT32_MAX);
        } else if (name == "--codec") {
            options.encoder.codec = value();
        } else if (name == "--crf") {
            options.encoder.crf = int(parseIntOption(name, value(), 0, 51));
        } else if (name == "--fps") {
            const float fps = parseFloatOption(name, value());
            // Below one frame per 1000 seconds the containers' time bases cannot hold the rate.
            if (!(fps >= 0.001f) || fps > 1000.0f) throw UsageError("--fps must be from 0.001 to 1000");
            options.sequenceFps = fps;
        } else if (name == "--depth") {
            const std::string depth = value();
            if (depth == "auto") options.depth = 0;
            else if (depth == "8") options.depth = 8;
            else if (depth == "16") options.depth = 16;
            else throw UsageError("--depth must be 8, 16 or auto, not " + quoted(depth));
        } else if (name == "--overwrite" || name == "-y") {
            flag(options.overwrite);
        } else if (name == "--quiet" || name == "-q") {
            flag(options.quiet);
        } else if (name == "--verbose" || name == "-v") {
            flag(options.verbose);
        } else if (name == "--help" || name == "-h") {
            flag(options.help);
        } else if (name == "--version") {
            flag(options.version);
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    // Help and version need no file names, so they skip the checks below. A malformed option
    // anywhere on the line has already thrown by now.
    if (options.help || options.version) return options;

    if (positional.empty()) throw UsageError("no input given");
    options.input = positional[0];
    if (positional.size() > 2) throw UsageError("unexpected argument " + quoted(positional[2]));
    if (positional.size() == 2) options.output = positional[1];
    if (options.input.empty()) throw UsageError("the input name is empty");
    if (options.input == "-" || options.output == "-")
        throw UsageError("zelquin reads and writes files, not standard input or output");

    // From here an empty preview selects clip mode, which needs an output and refuses the two
    // preview-only choices. Preview mode takes the input as its only file name.
    if (options.preview.empty()) {
        if (options.output.empty()) throw UsageError("no output given (or --preview FILE.png)");
        if (options.frame) throw UsageError("--frame selects the frame of --preview");
        if (options.allViews) throw UsageError("--view all is for --preview; a clip takes one view");
    } else if (!options.output.empty()) {
        throw UsageError("--preview renders one image: give no output clip with it");
    }
    return options;
}

}  // namespace zelquin::cli
