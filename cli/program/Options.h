#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FilterSettings.h"
#include "FrameOptions.h"
#include "output/VideoWriter.h"
#include "program/FramePosition.h"

namespace zelquin::cli {

// A command line the tool cannot act on; reported with a hint to --help, exit status 2.
class UsageError : public Error {
public:
    using Error::Error;
};

// The largest --gap: 2 * gap + 1 decoded frames are held at once.
inline constexpr int64_t kMaxGap = 100;

struct Options {
    std::string input;
    std::string output;             // empty in preview-only runs
    FilterSettings settings;        // the filter's defaults unless given
    bool allViews = false;          // --view all: the four views side by side (preview only)
    std::string preview;            // --preview IMAGE
    std::optional<FramePosition> frame;   // --frame N (0-based) or a time
    std::optional<FrameRangeText> frames;  // --frames A-B: write these output frames alone
    std::optional<int64_t> startNumber;    // --start-number N: the first number of numbered frames
    // zelquin --join PART... OUTPUT: the parts of a split video run, joined by stream copy.
    bool join = false;
    std::vector<std::string> joinParts;
    bool countFrames = false;       // --count-frames INPUT: print the clip's frame count
    EncoderOptions encoder;
    Rational sequenceFps{25, 1};    // --fps: the frame rate of photo-sequence input
    std::optional<int> threads;     // --threads N: the most threads any stage runs
    bool sequenceFpsGiven = false;
    // Beyond the plug-in: the region image of --protect or --only, and --gap.
    std::string regionMask;
    RegionMode regionMode = RegionMode::Everywhere;
    int64_t gap = 1;                    // the largest of gaps: what the frames held are sized by
    std::vector<int64_t> gaps{1};       // --gap K or K1,K2,...: each a pair n - K, n + K, ascending
    bool whole = false;                 // --whole: detected pixels grown to their whole objects
    // --max-marked: frames with more than this percent detected are flagged, and neighbours
    // are chosen within the scene; none without the option.
    std::optional<double> maxMarked;
    bool matchExposure = false;     // --match-exposure: neighbours brought to the frame's exposure
    bool align = false;             // --align: neighbours moved onto the frame's geometry
    // --tune: serve the tuning page for the input instead of rendering; --port, --open.
    bool tune = false;
    int tunePort = 0;               // 0 for a free port
    bool tuneOpen = false;
    int depth = 0;                  // --depth: 8 or 16 bits a sample, 0 for the input's own
    std::optional<int64_t> maxMemory;  // --max-memory: the bound of the frames in flight, in bytes
    int jpegQuality = 94;           // --quality: JPEG images' quality, libjpeg's 1 to 100
    std::string imageFormat;        // --image-format: png, jpg or tif for a folder; empty: keep
    std::string report;             // --report FILE: .json, .csv or .html
    std::string keep;               // --keep FILE: boxes left as they are
    std::vector<std::string> commandLine;  // the words the tool was run with, for the report
    // Every option given, in order: its long name (the table's) and the value written, empty
    // for a flag. What the parts of a split run and the report say of the settings.
    std::vector<std::pair<std::string_view, std::string>> given;
    bool overwrite = false;
    bool neverOverwrite = false;    // -n: refuse an existing output (as without -y, but said)
    bool quiet = false;
    bool verbose = false;
    bool strict = false;            // --strict: a damaged photo stops the run
    bool help = false;
    bool version = false;
};

// Parses argv (without checking the files); UsageError with a one-line reason.
Options parseOptions(int argc, const char* const* argv);

// Strict number parsing: the whole text, finite, in range. UsageError names the option.
float parseFloatOption(std::string_view name, const std::string& text);
int64_t parseIntOption(std::string_view name, const std::string& text, int64_t min, int64_t max);
// --gap: one whole number from 1 to kMaxGap or a comma-separated list of them, each once;
// returned ascending.
std::vector<int64_t> parseGapList(std::string_view name, const std::string& text);
// The list as --gap takes it: "1,3".
std::string gapListText(const std::vector<int64_t>& gaps);

// A frame rate from 0.001 to 1000, reduced: a whole number (25), a ratio of whole numbers
// (30000/1001) or a decimal. A decimal that is k * 1000/1001 for a whole k, to the digits
// written (29.97, 23.976, 59.94), is that rate, as cameras record it; any other decimal is
// taken exactly (12.5 as 25/2), with up to 6 decimals.
Rational parseFrameRate(std::string_view name, const std::string& text);

// The --help text, made from the option table, within 80 columns.
std::string usageText();

}  // namespace zelquin::cli
