#include "program/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zelquin::cli {

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

float parseFloatOption(const std::string& option, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(option + " needs a number, not " + quoted(text));
    if (!std::isfinite(value))
        throw UsageError(option + " needs a finite number, not " + quoted(text));
    const float single = float(value);
    if (!std::isfinite(single)) throw UsageError(option + " is out of range: " + quoted(text));
    return single;
}

int64_t parseIntOption(const std::string& option, const std::string& text, int64_t min, int64_t max) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(option + " needs a whole number, not " + quoted(text));
    if (errno == ERANGE || value < min || value > max)
        throw UsageError(option + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                         ", not " + quoted(text));
    return value;
}

const char* usageText() {
    return "Usage: zelquin [options] INPUT OUTPUT\n"
           "       zelquin [options] INPUT --preview IMAGE [--frame N]\n"
           "       zelquin --join PART... OUTPUT\n"
           "       zelquin --count-frames INPUT\n"
           "\n"
           "Removes birds and other one-frame artefacts from time-lapse clips: a pixel whose colour\n"
           "shows up in the current frame alone (neither the frame before nor the frame after holds\n"
           "it nearby) is painted over with the average of those two frames.\n"
           "\n"
           "INPUT   a video file (MP4, MOV, MKV, AVI ...), a numbered photo pattern such as\n"
           "        IMG_%04d.JPG, or a folder of JPEG/PNG/TIFF photos taken in name order\n"
           "OUTPUT  a video file (the container follows the extension; H.264 by default), or an\n"
           "        image sequence: a pattern such as out/IMG_%04d.png, or a folder (out/).\n"
           "        An image made from a photo keeps the photo's number (a numbered input)\n"
           "        or its name (a folder input: IMG_1234.JPG -> out/IMG_1234.png); frames\n"
           "        of a video are numbered from --start-number (frame_000000.png ...)\n"
           "        Missing folders on the way to the output are created (and removed again\n"
           "        if the run fails).\n"
           "\n"
           "Filter settings (the plug-in's names and defaults):\n"
           "  --threshold PERCENT     how different a colour must be from everything near it in\n"
           "                          both neighbours to be marked, in percent of the largest\n"
           "                          colour difference (6.5). A higher threshold marks fewer\n"
           "                          pixels: raise it when clouds or noise get marked, lower it\n"
           "                          when faint birds stay. From 7.2451797 on nothing is marked;\n"
           "                          up to 0.22641185 only an exact colour match counts as found;\n"
           "                          the sign is ignored. Useful range about 2 to 7.2.\n"
           "  --search-radius PX      how far (in pixels, whole ones) the neighbours are searched\n"
           "                          for the colour (7): larger forgives more camera shake and\n"
           "                          drifting clouds, but lets fast birds escape; below 0 nothing\n"
           "                          is searched and every changed pixel is marked.\n"
           "  --padding-radius PX     margin around marked pixels that is painted over fully (1)\n"
           "  --blend-radius PX       width of the soft edge beyond the padding (2)\n"
           "  --view VIEW             what to write: none (the repaired frame), detected (marked\n"
           "                          pixels in red), alpha (the repair strength as grey) or\n"
           "                          outline (the frame with red rings round what is repaired);\n"
           "                          with --preview also all (the four views side by side,\n"
           "                          labelled)\n"
           "\n"
           "Beyond the plug-in:\n"
           "  --protect MASK          keep the repair away from the light part of MASK, an image\n"
           "                          (PNG, JPEG, TIFF ...) scaled to the frame if its size differs:\n"
           "                          white = protected (water, trees, a road), black = repaired.\n"
           "                          A pixel counts as white where its grey level times its\n"
           "                          opacity is at least half (transparent counts as black).\n"
           "                          Marked pixels there are dropped before the repair, so\n"
           "                          neither they nor their margin change, in every view.\n"
           "  --only MASK             the opposite: repair only inside the white part of MASK\n"
           "  --gap K                 compare frame n with frames n-K and n+K and repair it from\n"
           "                          their average (1), so that something staying up to K frames\n"
           "                          (a slow bird, a walker) is caught; holds 2K+1 frames in\n"
           "                          memory, K up to 100. Near the ends the nearest frames that\n"
           "                          exist stand in: frame n uses frames max(n-K, 0) and\n"
           "                          min(n+K, last), so the first and last frames are their own\n"
           "                          neighbours and keep what they show.\n"
           "\n"
           "Tuning:\n"
           "  --preview IMAGE         render one frame (with its neighbours) as a still image in\n"
           "                          any format FFmpeg writes, chosen by the extension (.png,\n"
           "                          .jpg, .tif, .bmp, .ppm, .tga ...); the message gives how\n"
           "                          many pixels were detected and repaired\n"
           "  --frame N               the frame to preview, counted from 0 (the middle one), or a\n"
           "                          time after the first frame, 00:01:12.5 or 72.5s: the frame\n"
           "                          shown then\n"
           "\n"
           "Splitting a long run (each frame is the same as in a whole run):\n"
           "  --frames A-B            write output frames A to B alone (inclusive, counted from 0;\n"
           "                          A- to the end, -B from the start; numbers or times as for\n"
           "                          --frame). The neighbours come from outside the range. The\n"
           "                          images of a sequence get the names a whole run gives them;\n"
           "                          a video part is joined with --join\n"
           "  --start-number N        the number of the first frame of a video written as images\n"
           "                          (0)\n"
           "  --join PART... OUTPUT   join video parts of one run, in order, without re-encoding;\n"
           "                          they must be consecutive ranges of one input, made with the\n"
           "                          same settings and codec\n"
           "  --count-frames INPUT    print how many frames the input holds\n"
           "\n"
           "Output:\n"
           "  --codec NAME            FFmpeg video encoder (libx264, libx265, ffv1, prores_ks, ...)\n"
           "  --crf N                 H.264/H.265 quality, 0-51, lower is better (18)\n"
           "  --fps RATE              frame rate given to photo-sequence input (25); a video\n"
           "                          keeps its own\n"
           "  --threads N             the most threads each stage (decoding, filtering, encoding)\n"
           "                          uses; 1 runs them in turn on one thread (all processors)\n"
           "  --depth BITS            8, 16 or auto: auto keeps 16-bit photos and 10/12-bit video\n"
           "                          as deep as the output format holds; 8 writes 8-bit (auto)\n"
           "  --overwrite             replace an existing output\n"
           "  --quiet                 no progress and no summary (warnings still show)\n"
           "  --verbose               show FFmpeg's own messages\n"
           "  --help, --version\n";
}

Options parseOptions(int argc, const char* const* argv) {
    Options options;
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
            options.allViews = false;
            if (view == "none") options.settings.debugMode = int32_t(DebugView::None);
            else if (view == "detected") options.settings.debugMode = int32_t(DebugView::DetectedPixels);
            else if (view == "alpha") options.settings.debugMode = int32_t(DebugView::ChangeAlpha);
            else if (view == "outline") options.settings.debugMode = int32_t(DebugView::Outline);
            else if (view == "all") options.allViews = true;
            else throw UsageError("--view must be none, detected, alpha, outline or all, not " + quoted(view));
        } else if (name == "--preview") {
            options.preview = value();
            if (options.preview.empty()) throw UsageError("--preview needs a file name");
        } else if (name == "--frame") {
            options.frame = parseFramePosition(name, value());
        } else if (name == "--frames") {
            options.frames = parseFrameRange(name, value());
        } else if (name == "--start-number") {
            options.startNumber = parseIntOption(name, value(), 0, INT32_MAX);
        } else if (name == "--join") {
            flag(options.join);
        } else if (name == "--count-frames") {
            flag(options.countFrames);
        } else if (name == "--codec") {
            options.encoder.codec = value();
        } else if (name == "--crf") {
            options.encoder.crf = int(parseIntOption(name, value(), 0, 51));
        } else if (name == "--fps") {
            const float fps = parseFloatOption(name, value());
            // Below one frame per 1000 seconds the containers' time bases cannot hold the rate.
            if (!(fps >= 0.001f) || fps > 1000.0f) throw UsageError("--fps must be from 0.001 to 1000");
            options.sequenceFps = fps;
            options.sequenceFpsGiven = true;
        } else if (name == "--protect" || name == "--only") {
            const RegionMode mode = name == "--protect" ? RegionMode::Protect : RegionMode::Only;
            if (options.regionMode != RegionMode::Everywhere && options.regionMode != mode)
                throw UsageError("--protect and --only exclude each other: give one mask");
            options.regionMask = value();
            if (options.regionMask.empty()) throw UsageError(name + " needs an image file name");
            options.regionMode = mode;
        } else if (name == "--gap") {
            options.gap = parseIntOption(name, value(), 1, kMaxGap);
        } else if (name == "--threads") {
            options.threads = int(parseIntOption(name, value(), 1, 1024));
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
    if (options.help || options.version) return options;

    if (options.join) {
        if (options.countFrames || !options.preview.empty() || options.frames || options.frame)
            throw UsageError("--join takes the parts and the output alone");
        if (positional.size() < 2) throw UsageError("--join needs the parts and then the output");
        options.output = positional.back();
        positional.pop_back();
        options.joinParts = positional;
        return options;
    }
    if (positional.empty()) throw UsageError("no input given");
    options.input = positional[0];
    if (options.countFrames) {
        if (positional.size() > 1) throw UsageError("--count-frames takes the input alone");
        return options;
    }
    if (positional.size() > 2) throw UsageError("unexpected argument " + quoted(positional[2]));
    if (positional.size() == 2) options.output = positional[1];
    if (options.input.empty()) throw UsageError("the input name is empty");
    if (options.input == "-" || options.output == "-")
        throw UsageError("zelquin reads and writes files, not standard input or output");

    if (options.preview.empty()) {
        if (options.output.empty()) throw UsageError("no output given (or --preview IMAGE)");
        if (options.frame) throw UsageError("--frame selects the frame of --preview");
        if (options.allViews) throw UsageError("--view all is for --preview; a clip takes one view");
    } else if (options.frames) {
        throw UsageError("--frames selects frames of a clip; --preview takes --frame");
    } else if (!options.output.empty()) {
        throw UsageError("--preview renders one image: give no output clip with it");
    }
    return options;
}

}  // namespace zelquin::cli
