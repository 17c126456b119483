#pragma once

// --report FILE: what the filter did, frame by frame, as JSON, CSV or a self-contained HTML
// page (chosen by the extension). Frames are added as the run writes them; the file is
// written to a temporary beside the target and renamed into place with the run's output,
// so a failed run leaves none.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frames/Frame.h"
#include "report/FrameStats.h"
#include "report/ReportFormat.h"

namespace zelquin::cli {

class OutputFile;

struct ReportInput {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    double fps = 0.0;
    // A range of the clip (--frames): the report lists its frames alone, and the input's
    // length is the clip's (-1 where not known before the end).
    bool range = false;
    int64_t clipFrames = -1;
};

// One frame's scene decisions, where the run made them: flag and cut with --max-marked, the
// gains that matched its neighbours with --match-exposure.
struct SceneMarks {
    bool decided = false;  // --max-marked ran
    bool flagged = false;  // kept unchanged, not used as a neighbour
    bool cut = false;      // a new scene starts at this frame
    bool hasGains = false;
    std::array<double, 3> previousGains{}, nextGains{};  // red, green, blue
};

// A report's JSON text: names that are not UTF-8 (a file name's bytes) are written with
// replacement characters, so that no report fails once the work is done.
std::string jsonText(const nlohmann::ordered_json& value);

// One frame's line of the plot and the CSV: what stays in memory for every frame.
struct FrameTotals {
    int64_t frame = 0;
    double time = 0.0;
    int64_t detected = 0;
    int64_t repaired = 0;
    int64_t objects = 0;  // listed and unlisted groups
    SceneMarks scene;
    std::string photo;  // empty for a video
};

// Before and after of one object of a frame the page shows: 8-bit RGB crops.
struct ObjectCrop {
    ObjectBox object;
    int32_t x = 0, y = 0, width = 0, height = 0;  // the crop in the frame
    std::vector<uint8_t> before, after;
};

struct ShownFrame {
    FrameTotals totals;
    std::vector<ObjectCrop> crops;
};

// The frames the page shows, the ones with the most repaired pixels.
inline constexpr size_t kShownFrames = 12;
// Crops of a shown frame: its largest objects.
inline constexpr size_t kCropsPerFrame = 3;

class Report {
public:
    // Opens the temporary (checking the name against the inputs and --overwrite) before any
    // frame runs. settings: the filter's settings and options; commandLine: the run's words.
    Report(const std::string& path, bool overwrite, const std::vector<std::string>& inputs, ReportInput input,
           nlohmann::ordered_json settings, std::vector<std::string> commandLine);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Frame stats in output order; before and after are the frame read and the frame written
    // (for the page's crops; the same size and depth). margin: pixels around an object's box
    // that its crop shows.
    void add(const FrameStats& stats, const Frame& before, const Frame& after, int32_t margin);
    // Writes the whole file into the temporary; seconds: the run's time.
    void finish(double seconds);
    // Renames the written temporary into place.
    void commit();

    const std::vector<FrameTotals>& frames() const { return frames_; }

private:
    void keepShown(const FrameStats& stats, const Frame& before, const Frame& after, int32_t margin);
    void writeJson(std::FILE* out, double seconds);
    void writeCsv(std::FILE* out);

    ReportFormat format_;
    std::unique_ptr<OutputFile> file_;
    ReportInput input_;
    nlohmann::ordered_json settings_;
    std::vector<std::string> commandLine_;
    std::vector<FrameTotals> frames_;
    std::vector<ShownFrame> shown_;  // the most repaired frames so far, most first
    std::FILE* spool_ = nullptr;     // the JSON entries of the frames, written as they come
    int64_t detected_ = 0, repaired_ = 0, objects_ = 0;
};

// The HTML page (see HtmlPage.cpp).
std::string htmlReport(const ReportInput& input, const nlohmann::ordered_json& settings,
                       const std::vector<std::string>& commandLine, const std::vector<FrameTotals>& frames,
                       const std::vector<ShownFrame>& shown, double seconds);

// The frames the plot draws, at most `points` of them in order: every frame of a short clip;
// of a long one, per stretch of frames the one with the most detected and the one with the
// most repaired pixels, so that the peaks survive the reduction.
std::vector<size_t> plotPoints(const std::vector<FrameTotals>& frames, size_t points);

}  // namespace zelquin::cli
