#include "run/OptionTable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "filter/Views.h"
#include "run/Options.h"
#include "report/ReportFormat.h"
#include "support/MemoryLimit.h"

namespace zelquin::cli {

namespace {

// The filter's view names, in the order of its views; "all" only for --preview.
constexpr auto kViews = [] {
    std::array<std::string_view, std::size(kViewNames) + 1> names{};
    for (size_t v = 0; v < std::size(kViewNames); ++v) names[v] = kViewNames[v].option;
    names.back() = "all";
    return names;
}();
constexpr std::string_view kDepths[] = {"8", "16", "auto"};
constexpr std::string_view kImageFormats[] = {"png", "jpg", "tif"};

using Value = const std::string&;

void setRegion(Options& o, std::string_view name, Value value, RegionMode mode) {
    if (o.regionMode != RegionMode::Everywhere && o.regionMode != mode)
        throw UsageError("--protect and --only exclude each other: give one mask");
    if (value.empty()) throw UsageError(std::string(name) + " needs an image file name");
    o.regionMask = value;
    o.regionMode = mode;
}

// How to add an option:
//  1. Add its field to Options (run/Options.h), with its default.
//  2. Add one entry below, in its section, in the order --help lists it: the long name,
//     the short letter (or 0), the value's name in help (empty for a flag), the value's
//     kind (for a Choice, a list of the values it takes), the section, one paragraph of
//     help (wrapped where it is shown; say the default in parentheses at the end), and
//     `apply`, which reads the value into Options: parseFloatOption and parseIntOption
//     read numbers strictly and name the option in their errors. A Choice's value is
//     checked against its list before `apply` sees it.
//  3. Rules between options (one excludes another, one needs another) go at the end of
//     parseOptions; warnings about settings that do nothing go in filter/SettingWarnings.
//  4. An option that cannot change a byte of the output (how much is shown, where a run
//     starts, how many threads) ends its entry with OutputEffect::Neutral; any other is
//     compared by --join and listed in the report's settings, with the value given.
// --help, the man page, the completions and the options fuzzer follow the table; the
// tests check that every entry parses and that help stays within 80 columns.
constexpr OptionSpec kOptions[] = {
    // Filter settings: the plug-in's own, with its names and defaults.
    {"--threshold", 0, "PERCENT", ValueKind::Number, {}, OptionSection::Filter,
     "how different a colour must be from everything near it in both neighbours to be marked, in percent "
     "of the largest colour difference (6.5). A higher threshold marks fewer pixels: raise it when clouds "
     "or noise get marked, lower it when faint birds stay. From 7.2451797 on nothing is marked; up to "
     "0.22641185 only an exact colour match counts as found; the sign is ignored. Useful range about 2 to "
     "7.2.",
     [](Options& o, std::string_view n, Value v) { o.settings.threshold = parseFloatOption(n, v); },
     OutputEffect::Shapes, "6.5"},
    {"--search-radius", 0, "PX", ValueKind::Number, {}, OptionSection::Filter,
     "how far (in pixels, whole ones) the neighbours are searched for the colour (7): larger forgives more "
     "camera shake and drifting clouds, but lets fast birds escape; below 0 nothing is searched and every "
     "changed pixel is marked.",
     [](Options& o, std::string_view n, Value v) { o.settings.searchRadius = parseFloatOption(n, v); },
     OutputEffect::Shapes, "7"},
    {"--padding-radius", 0, "PX", ValueKind::Number, {}, OptionSection::Filter,
     "margin around marked pixels that is painted over fully (1)",
     [](Options& o, std::string_view n, Value v) { o.settings.paddingRadius = parseFloatOption(n, v); },
     OutputEffect::Shapes, "1"},
    {"--blend-radius", 0, "PX", ValueKind::Number, {}, OptionSection::Filter,
     "width of the soft edge beyond the padding (2)",
     [](Options& o, std::string_view n, Value v) { o.settings.blendRadius = parseFloatOption(n, v); },
     OutputEffect::Shapes, "2"},
    {"--view", 0, "VIEW", ValueKind::Choice, kViews, OptionSection::Filter,
     "what to write: none (the repaired frame), detected (marked pixels in red), alpha (the repair "
     "strength as grey) or outline (the frame with red rings round what is repaired); with --preview also "
     "all (the four views side by side, labelled)",
     [](Options& o, std::string_view, Value v) {
         o.allViews = v == "all";
         if (!o.allViews) o.view = viewNamed(v).value_or(DebugView::None);
     }},

    // Beyond the plug-in.
    {"--protect", 0, "MASK", ValueKind::InputFile, {}, OptionSection::BeyondPlugin,
     "keep the repair away from the light part of MASK, an image (PNG, JPEG, TIFF ...) scaled to the frame "
     "if its size differs: white = protected (water, trees, a road), black = repaired. A pixel counts as "
     "white where its grey level times its opacity is at least half (transparent counts as black). Marked "
     "pixels there are dropped before the repair, so neither they nor their margin change, in every view.",
     [](Options& o, std::string_view n, Value v) { setRegion(o, n, v, RegionMode::Protect); }},
    {"--only", 0, "MASK", ValueKind::InputFile, {}, OptionSection::BeyondPlugin,
     "the opposite: repair only inside the white part of MASK",
     [](Options& o, std::string_view n, Value v) { setRegion(o, n, v, RegionMode::Only); }},
    {"--report", 0, "FILE", ValueKind::OutputFile, {}, OptionSection::BeyondPlugin,
     "write what the filter did, frame by frame, to FILE: .json (per frame the detected and repaired "
     "pixels and the objects, the groups of touching detected pixels, largest first, with their boxes), "
     ".csv (one row per frame) or .html (one self-contained page: a plot of both counts across the clip "
     "and before/after crops of the 12 frames with the most repaired pixels). Written with the output, "
     "never by a failed run.",
     [](Options& o, std::string_view n, Value v) {
         if (!reportFormatOf(v))
             throw UsageError(std::string(n) + " must name a .json, .csv or .html file, not '" + v + "'");
         o.report = v;
     }, OutputEffect::Neutral},
    {"--keep", 0, "FILE", ValueKind::InputFile, {}, OptionSection::BeyondPlugin,
     "leave boxes of given frames as they are (a meteor, lightning): a CSV file with the header "
     "frame,x,y,width,height and one box a line, frames counted from 0 as --frame counts them, or a "
     "--report JSON file whose objects carry \"keep\": true. Detected pixels inside a box are dropped "
     "before the repair, as --protect drops them; a box may reach past the frame.",
     [](Options& o, std::string_view n, Value v) {
         if (v.empty()) throw UsageError(std::string(n) + " needs a file name");
         o.keep = v;
     }},
    {"--gap", 0, "K", ValueKind::WholeNumber, {}, OptionSection::BeyondPlugin,
     "compare frame n with frames n-K and n+K and repair it from their average (1), so that something "
     "staying up to K frames (a slow bird, a walker) is caught; holds 2K+1 frames in memory, K up to 100. "
     "Near the ends (without --max-marked) the nearest frames that exist stand in: frame n uses frames "
     "max(n-K, 0) and min(n+K, last), so the first and last frames are their own neighbours and keep what "
     "they show. A list (--gap 1,3) uses each pair: a pixel is marked when it is marked against any pair, "
     "and repaired from the nearest pair that marked it (near such a pixel, from the farthest pair that "
     "marked a pixel within the repair's reach), so that slow and one-frame birds are caught in one run.",
     [](Options& o, std::string_view n, Value v) {
         o.gaps = parseGapList(n, v);
         o.gap = o.gaps.back();
         o.gapGiven = true;
     }},
    {"--max-marked", 0, "PERCENT", ValueKind::Number, {}, OptionSection::BeyondPlugin,
     "choose the neighbours by the scene: a frame with more than PERCENT of its pixels detected against its "
     "plain neighbours (a flash, lightning) is flagged, written unchanged and named in a warning, and never "
     "used as a neighbour: the nearest unflagged frame within 8 frames stands in. Whether a frame is flagged "
     "is decided with the plain neighbours, without recursion. Where more than PERCENT of a frame's pixels "
     "have no colour within the search radius in the frame before, a cut lies between them: no neighbour "
     "comes from across it. Where one side has no usable frame (a cut, the clip's ends) the two nearest on "
     "the other side stand in, so the first and last frames are repaired too. 0 to 100; try 30.",
     [](Options& o, std::string_view n, Value v) {
         const float percent = parseFloatOption(n, v);
         if (!(percent >= 0.0f && percent <= 100.0f))
             throw UsageError(std::string(n) + " must be from 0 to 100 (percent), not '" + v + "'");
         o.maxMarked = percent;
     }},
    {"--whole", 0, "", ValueKind::None, {}, OptionSection::BeyondPlugin,
     "repair whole objects: each detected pixel is a seed, and its object grows over the touching pixels "
     "that are not the scene at their place: where both neighbours agree, and the pixel differs by more "
     "than half the threshold from their mean and from every pixel of either neighbour within a pixel of "
     "its place. So soft edges, faint wings and the parts of a bird whose colour occurs nearby (beside a "
     "dark cloud) are repaired too, while clouds, water, foliage and exposure ramps, which change between "
     "the neighbours, are never grown into. Faint pixels join within 3 pixels of the bird's body. The "
     "padding and blend then apply around the whole object. An object that would grow too far (more "
     "than 64 + 8 pixels a seed) keeps its seeds alone; a frame grows at most 1/64 of its pixels, and one with more "
     "detected pixels than that (a cut, a flash) grows none; "
     "--report counts the grown pixels and capped objects, and the detected view shows grown pixels in "
     "yellow. Without --gap it also consults frames n-3 and n+3 where they agree with each other and "
     "frame n-1 or n+1 holds something else there (a slow bird, overlapping itself), marking and "
     "repairing from them what they do not hold, except in a frame where they would mark far more than "
     "n-1 and n+1 do (a moving camera); with --gap the pairs are those given.",
     [](Options& o, std::string_view, Value) { o.whole = true; }},
    {"--match-exposure", 0, "", ValueKind::None, {}, OptionSection::BeyondPlugin,
     "bring each neighbour to the current frame's exposure first (a gain per colour channel, the median "
     "over the frame), so that flicker and exposure ramps are not taken for change; the repair then has "
     "the current frame's brightness. With --max-marked, a frame whose change the gains do not explain "
     "(light added, as lightning adds it) is flagged by its plain comparison.",
     [](Options& o, std::string_view, Value) { o.matchExposure = true; }},
    {"--align", 0, "", ValueKind::None, {}, OptionSection::BeyondPlugin,
     "for a moving camera (a slider or pan head, a tripod in the wind): bring each neighbour onto the "
     "current frame's geometry first, by the camera's motion between them (a translation to a fraction of "
     "a pixel, with a turn and zoom where the camera rolls or zooms, measured so that birds, clouds and a "
     "flash do not move it), so that the comparison and the "
     "repair see what the current frame shows. The output keeps the camera's motion. A pixel one moved "
     "neighbour does not cover (at the frame's edge) is compared with and repaired from the other alone; "
     "one neither covers is left as it is. Each frame's motion goes to the --report",
     [](Options& o, std::string_view, Value) { o.align = true; }},

    // Tuning.
    {"--preview", 0, "IMAGE", ValueKind::OutputFile, {}, OptionSection::Tuning,
     "render one frame (with its neighbours) as a still image in any format FFmpeg writes, chosen by the "
     "extension (.png, .jpg, .tif, .bmp, .ppm, .tga ...); the message gives how many pixels were detected "
     "and repaired",
     [](Options& o, std::string_view, Value v) {
         if (v.empty()) throw UsageError("--preview needs a file name");
         o.preview = v;
     }, OutputEffect::Neutral},
    {"--frame", 0, "N", ValueKind::Frame, {}, OptionSection::Tuning,
     "the frame to preview, counted from 0, or a time after the first frame (00:01:12.5 or 72.5s): the "
     "frame shown then (the middle one)",
     [](Options& o, std::string_view n, Value v) { o.frame = parseFramePosition(std::string(n), v); }, OutputEffect::Neutral},

    // Splitting a long run.
    {"--frames", 0, "A-B", ValueKind::FrameRange, {}, OptionSection::Split,
     "write output frames A to B alone, inclusive, counted from 0 (A- to the end, -B from the start; "
     "numbers or times as for --frame). Each frame is the one a whole run writes: its neighbours are read "
     "from outside the range. The images of a sequence get the names a whole run gives them, so the ranges "
     "of one job fill one folder; the video parts of one job are joined with --join.",
     [](Options& o, std::string_view n, Value v) { o.frames = parseFrameRange(std::string(n), v); }, OutputEffect::Neutral},
    {"--start-number", 0, "N", ValueKind::WholeNumber, {}, OptionSection::Split,
     "the number of the first frame when a video is written as numbered images (0); images made from "
     "photos keep the photos' numbers or names",
     [](Options& o, std::string_view n, Value v) { o.startNumber = parseIntOption(n, v, 0, INT32_MAX); }, OutputEffect::Neutral},
    {"--join", 0, "", ValueKind::None, {}, OptionSection::Split,
     "zelquin --join PART... OUTPUT: join the video parts of one split job, in the order given, without "
     "re-encoding. Refused unless they are consecutive ranges covering the clip, of one input, made with "
     "the same settings and codec.",
     [](Options& o, std::string_view, Value) { o.join = true; }, OutputEffect::Neutral},
    {"--count-frames", 0, "", ValueKind::None, {}, OptionSection::Split,
     "zelquin --count-frames INPUT: print how many frames the input holds (to split it into ranges)",
     [](Options& o, std::string_view, Value) { o.countFrames = true; }, OutputEffect::Neutral},
    {"--tune", 0, "", ValueKind::None, {}, OptionSection::Tuning,
     "serve a page on 127.0.0.1 for tuning the settings in a browser: the frames in every view, before "
     "and after, the neighbours side by side, a graph of the detected pixels per frame and the command "
     "line. Prints the page's address (with its token), ends on Ctrl-C or the page's \"done\" button and "
     "prints the command line of the settings chosen; an OUTPUT, where given, goes into that command line",
     [](Options& o, std::string_view, Value) { o.tune = true; }, OutputEffect::Neutral},
    {"--port", 0, "N", ValueKind::WholeNumber, {}, OptionSection::Tuning,
     "the port of --tune's page (0, the default: a free one)",
     [](Options& o, std::string_view n, Value v) { o.tunePort = int(parseIntOption(n, v, 0, 65535)); }, OutputEffect::Neutral},
    {"--open", 0, "", ValueKind::None, {}, OptionSection::Tuning,
     "open --tune's page in the desktop's browser (with xdg-open, where installed)",
     [](Options& o, std::string_view, Value) { o.tuneOpen = true; }, OutputEffect::Neutral},

    // Output.
    {"--codec", 0, "NAME", ValueKind::Name, {}, OptionSection::Output,
     "FFmpeg video encoder (libx264, libx265, ffv1, prores_ks, ...)",
     [](Options& o, std::string_view, Value v) { o.encoder.codec = v; }},
    {"--crf", 0, "N", ValueKind::WholeNumber, {}, OptionSection::Output,
     "H.264/H.265 quality, 0-51, lower is better (18)",
     [](Options& o, std::string_view n, Value v) { o.encoder.crf = int(parseIntOption(n, v, 0, 51)); }},
    {"--fps", 0, "RATE", ValueKind::Rate, {}, OptionSection::Output,
     "frame rate given to photo-sequence input (25): a whole number, a ratio such as 30000/1001, or a "
     "decimal; 29.97, 23.976 and 59.94 stand for 30000/1001, 24000/1001 and 60000/1001, as cameras record "
     "them. A video keeps its own.",
     [](Options& o, std::string_view n, Value v) {
         o.sequenceFps = parseFrameRate(n, v);
         o.sequenceFpsGiven = true;
     }},
    {"--quality", 0, "Q", ValueKind::WholeNumber, {}, OptionSection::Output,
     "JPEG images' quality, 1-100 on libjpeg's scale, as cameras and photo editors use it; JPEG images "
     "keep full colour resolution (4:4:4, no chroma subsampling) (94)",
     [](Options& o, std::string_view n, Value v) { o.jpegQuality = int(parseIntOption(n, v, 1, 100)); }},
    {"--image-format", 0, "FORMAT", ValueKind::Choice, kImageFormats, OptionSection::Output,
     "png, jpg or tif: the format of the images written into a folder. Without it, photos keep their own "
     "format (a folder of JPEGs gives JPEGs) and the frames of a video become PNG. A numbered pattern's "
     "extension says its format.",
     [](Options& o, std::string_view, Value v) { o.imageFormat = v; }},
    {"--threads", 0, "N", ValueKind::WholeNumber, {}, OptionSection::Output,
     "the most threads each stage (decoding, filtering, encoding) uses; 1 runs them in turn on one thread "
     "(all processors)",
     [](Options& o, std::string_view n, Value v) { o.threads = int(parseIntOption(n, v, 1, 1024)); }, OutputEffect::Neutral},
    {"--depth", 0, "BITS", ValueKind::Choice, kDepths, OptionSection::Output,
     "8, 16 or auto: auto keeps 16-bit photos and 10/12-bit video as deep as the output format holds; 8 "
     "writes 8-bit (auto)",
     [](Options& o, std::string_view, Value v) { o.depth = v == "auto" ? 0 : v == "8" ? 8 : 16; }},
    {"--max-memory", 0, "SIZE", ValueKind::Size, {}, OptionSection::Output,
     "the most memory the frames in flight may take, such as 4G or 800M (K, M, G and T are powers of "
     "1024): fewer frames are read ahead, decoded and written at once to stay below it, and a bound "
     "the filter's window alone passes is warned about. The encoder's own buffers "
     "come on top (libx264 keeps its look-ahead frames). (three quarters of the memory available, by "
     "/proc/meminfo and the control group's limit)",
     [](Options& o, std::string_view n, Value v) {
         const int64_t bytes = parseByteSize(v);
         if (bytes < 0) throw UsageError(std::string(n) + " needs a size such as 4G or 800M, not '" + v + "'");
         if (bytes < (int64_t(16) << 20)) throw UsageError(std::string(n) + " must be 16M or more, not '" + v + "'");
         o.maxMemory = bytes;
     }, OutputEffect::Neutral},
    {"--overwrite", 'y', "", ValueKind::None, {}, OptionSection::Output, "replace an existing output",
     [](Options& o, std::string_view, Value) { o.overwrite = true; }, OutputEffect::Neutral},
    {"--no-overwrite", 'n', "", ValueKind::None, {}, OptionSection::Output,
     "never replace an existing output: the run stops before it starts (as without -y)",
     [](Options& o, std::string_view, Value) { o.neverOverwrite = true; }, OutputEffect::Neutral},

    // General.
    {"--input", 'i', "INPUT", ValueKind::InputFile, {}, OptionSection::General,
     "the input, as ffmpeg takes it: the same as giving INPUT first, so that the one name left is OUTPUT",
     [](Options& o, std::string_view, Value v) {
         if (!o.input.empty()) throw UsageError("one input at a time: --input (-i) is given twice");
         if (v.empty()) throw UsageError("the input name is empty");
         o.input = v;
     }, OutputEffect::Neutral},
    {"--quiet", 'q', "", ValueKind::None, {}, OptionSection::General,
     "no progress and no summary (warnings still show)",
     [](Options& o, std::string_view, Value) { o.quiet = true; }, OutputEffect::Neutral},
    // No -v: ffmpeg's -v takes a log level.
    {"--verbose", 0, "", ValueKind::None, {}, OptionSection::General, "show FFmpeg's own messages, and say when a video is decoded from its start to reach a frame",
     [](Options& o, std::string_view, Value) { o.verbose = true; }, OutputEffect::Neutral},
    {"--strict", 0, "", ValueKind::None, {}, OptionSection::General,
     "stop on a photo whose decoder reports damage (a JPEG cut short); without it, one warning line names "
     "the photo and the run goes on",
     [](Options& o, std::string_view, Value) { o.strict = true; }, OutputEffect::Neutral},
    {"--help", 'h', "", ValueKind::None, {}, OptionSection::General, "show this help and exit",
     [](Options& o, std::string_view, Value) { o.help = true; }, OutputEffect::Neutral},
    {"--version", 0, "", ValueKind::None, {}, OptionSection::General,
     "show the version, the engine levels this processor runs and the versions of the FFmpeg libraries "
     "and libexiv2 (built with and running with), and exit",
     [](Options& o, std::string_view, Value) { o.version = true; }, OutputEffect::Neutral},
};

constexpr std::string_view kSynopsis[] = {
    "zelquin [options] INPUT OUTPUT",
    "zelquin [options] INPUT --preview IMAGE [--frame N]",
    "zelquin [options] --tune INPUT [OUTPUT] [--port N] [--open]",
    "zelquin --join PART... OUTPUT",
    "zelquin --count-frames INPUT",
};

constexpr OperandSpec kOperands[] = {
    {"INPUT",
     "a video file (MP4, MOV, MKV, AVI ...), a numbered photo pattern such as IMG_%04d.JPG, or a folder of "
     "JPEG/PNG/TIFF photos taken in name order"},
    {"OUTPUT",
     "a video file (the container follows the extension; H.264 by default), or an image sequence: a "
     "pattern such as out/IMG_%04d.png, or a folder (out/). An image made from a photo keeps the photo's "
     "number (a numbered input into a pattern) or its name (into a folder: IMG_1234.JPG becomes "
     "out/IMG_1234.png); the frames of a video are numbered from --start-number (frame_000000.png, "
     "frame_000001.png, ...)\n"
     "Missing folders on the way to the output are created (and removed again if the run fails)."},
};

// The edits that turn one text into the other (letters inserted, removed or changed).
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::span<const OptionSpec> optionTable() { return kOptions; }

const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& option : kOptions) {
        if (option.name == name) return &option;
        if (option.shortName && name.size() == 2 && name[0] == '-' && name[1] == option.shortName) return &option;
    }
    return nullptr;
}

std::span<const OptionSection> optionSections() {
    static constexpr OptionSection kSections[] = {OptionSection::Filter, OptionSection::BeyondPlugin,
                                                  OptionSection::Tuning, OptionSection::Split,
                                                  OptionSection::Output, OptionSection::General};
    return kSections;
}

std::string_view sectionTitle(OptionSection section) {
    switch (section) {
        case OptionSection::Filter: return "Filter settings (the plug-in's names and defaults)";
        case OptionSection::BeyondPlugin: return "Beyond the plug-in";
        case OptionSection::Tuning: return "Tuning";
        case OptionSection::Split: return "Splitting a long job (each frame as a whole run writes it)";
        case OptionSection::Output: return "Output";
        case OptionSection::General: return "General";
    }
    return "";
}

std::span<const OperandSpec> operandTable() { return kOperands; }

std::span<const std::string_view> synopsisLines() { return kSynopsis; }

std::string_view toolDescription() {
    return "Removes birds and other one-frame artefacts from time-lapse clips: a pixel whose colour shows up "
           "in the current frame alone (neither the frame before nor the frame after holds it nearby) is "
           "painted over with the average of those two frames.";
}

std::string_view closestOption(std::string_view unknown) {
    // A long name typed with one dash, or cut short, is what was meant.
    std::string_view best;
    size_t bestDistance = 0;
    std::string_view bare = unknown;
    while (!bare.empty() && bare.front() == '-') bare.remove_prefix(1);
    if (bare.empty()) return {};
    for (const OptionSpec& option : kOptions) {
        const std::string_view longName = option.name.substr(2);
        if (longName.size() > bare.size() && longName.substr(0, bare.size()) == bare && bare.size() >= 3)
            return option.name;
        const size_t distance = editDistance(bare, longName);
        if (best.empty() || distance < bestDistance) {
            best = option.name;
            bestDistance = distance;
        }
    }
    // Beyond about a third of the name changed, the guess is no longer helpful.
    return bestDistance <= std::max<size_t>(1, bare.size() / 3) ? best : std::string_view();
}

}  // namespace zelquin::cli
