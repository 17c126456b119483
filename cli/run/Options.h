#pragma once

// The options of a run, as the command line gives them (program/ParseOptions reads them).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FilterSettings.h"
#include "FrameOptions.h"
#include "filter/FilterRequest.h"
#include "filter/GapList.h"
#include "output/EncoderOptions.h"
#include "support/NumberParsing.h"
#include "input/FramePosition.h"

namespace zelquin::cli {

struct Options {
    std::string input;
    std::string output;             // empty in preview-only runs
    FilterSettings settings;        // the filter's defaults unless given
    DebugView view = DebugView::None;  // --view: the view written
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
    bool gapGiven = false;              // --gap was given (--whole then consults no pair of its own)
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

}  // namespace zelquin::cli
